/*
 * Loads the dialog's texts in the language named in config.ini. Each table row gives an ini key,
 * where its value goes (the title, a control caption, a dialog string, a message slot, a security
 * level name, yes/no or the server address) and a UTF-8 default. LoadLanguage picks the section
 * from the LANGUE key, reads every row's key from that section with the GBK form of the default as
 * fallback, and applies or stores the value. Message values pass through Checked, which keeps the
 * default whenever the printf conversions differ. The security, repeat-enrolment and same-finger
 * combos are then refilled from the loaded words.
 */
#include "demo/language.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "demo/lumora_dlg.h"
#include "demo/lumora_state.h"
#include "demo/resource.h"
#include "platform/dialog/gbk.h"
#include "platform/dialog/profile.h"

namespace {
// Says where a row's value goes; the row's arg is used only for kCaption, kMsg and kSecurity.
enum Target { kTitle, kCaption, kCompany, kWeb, kEmail, kHelp, kMsg, kSecurity, kYes, kNo, kServerIp };

// One ini read. def is UTF-8 and is converted with T before use.
struct Entry {
  const char* key;
  Target target;
  int arg;  // control id, message id or level index
  const char* def;
};

// Texts of hidden controls and unused messages are read like the others.
constexpr const char* kUnseen = "";

// Keys repeat where several controls share a text (TEXT_BAUD, TEXT_ADDRESS, BTN_SET), so one ini
// value sets all of them. LoadLanguage reaches the STR_HELP row by its index, 66, so rows before
// it must keep their places.
const Entry kTable[] = {
    {"APP", kTitle, 0, "指静脉测试软件"},
    {"COMPANY", kCompany, 0, "静脉识别公司"},
    {"WEB", kWeb, 0, "网站"},
    {"EMAIL", kEmail, 0, "邮箱"},
    {"GB_DEVICE", kCaption, IDC_GB_DEVICE, "设备管理"},
    {"GB_MESSAGE", kCaption, IDC_GB_MESSAGE, "状态信息"},
    {"GB_SETTING", kCaption, IDC_GB_SETTING, "参数设置"},
    {"GB_OPERATION", kCaption, IDC_GB_OPERATION, "联机操作"},
    {"GB_BUD", kCaption, IDC_GB_BUD, "数据批量上传下载"},
    {"GB_LIB_DEMO", kCaption, IDC_GB_LIB_DEMO, kUnseen},
    {"GB_SERVER", kCaption, IDC_GB_SERVER, "联系方式"},
    {"TEXT_PORT", kCaption, IDC_TEXT_PORT, "端口："},
    {"TEXT_BAUD", kCaption, IDC_TEXT_BAUD, "波特率："},
    {"TEXT_BAUD", kCaption, IDC_TEXT_DEV_BAUD, "波特率："},
    {"TEXT_PWD", kCaption, IDC_TEXT_PWD, "密码："},
    {"TEXT_ADDRESS", kCaption, IDC_TEXT_ADDRESS, "设备编号："},
    {"TEXT_ADDRESS", kCaption, IDC_TEXT_DEV_ADDRESS, "设备编号："},
    {"TEXT_SECURITY", kCaption, IDC_TEXT_SECURITY, "安全等级："},
    {"TEXT_TIMEOUT", kCaption, IDC_TEXT_TIMEOUT, "等待超时："},
    {"TEXT_OVER_REG", kCaption, IDC_TEXT_OVER_REG, "重复登记检查："},
    {"TEXT_SAME_FINGER", kCaption, IDC_TEXT_SAME_FINGER, "相同手指检查："},
    {"TEXT_NEW_PWD", kCaption, IDC_TEXT_NEW_PWD, "新密码："},
    {"TEXT_CONFIRM_PWD", kCaption, IDC_TEXT_CONFIRM_PWD, "验证密码："},
    {"TEXT_DEV_NAME", kCaption, IDC_TEXT_DEV_NAME, "设备名："},
    {"TEXT_USER_NUM", kCaption, IDC_TEXT_USER_NUM, "登记用户数："},
    {"TEXT_USER_ID", kCaption, IDC_TEXT_USER_ID, "编号："},
    {"TEXT_BATCH_NUM", kCaption, IDC_TEXT_BATCH_NUM, "批量用户数："},
    {"TEXT_ENROLL_ID", kCaption, IDC_TEXT_ENROLL_ID, kUnseen},
    {"TEXT_SOUND", kCaption, IDC_TEXT_SOUND, "语音："},
    {"BTN_CONNECT", kCaption, IDC_BTN_CONNECT, "连接设备"},
    {"BTN_CLOSE", kCaption, IDC_BTN_CLOSE, "关闭设备"},
    {"BTN_GET_DEBUG", kCaption, IDOK, "获取调试信息"},
    {"BTN_UPGRADE", kCaption, IDC_BTN_UPGRADE, "升级模块固件"},
    {"BTN_RESET", kCaption, IDC_BTN_RESET, "复位模块"},
    {"BTN_EXIT", kCaption, IDCANCEL, "关闭退出"},
    {"BTN_SET", kCaption, IDC_BTN_SET_DEV_ID, "设置"},
    {"BTN_SET", kCaption, IDC_BTN_SET_SECURITY, "设置"},
    {"BTN_SET", kCaption, IDC_BTN_SET_TIMEOUT, "设置"},
    {"BTN_SET", kCaption, IDC_BTN_SET_BAUD, "设置"},
    {"BTN_SET", kCaption, IDC_BTN_SET_OVER_REG, "设置"},
    {"BTN_SET", kCaption, IDC_BTN_SET_SAME_FINGER, "设置"},
    {"BTN_SET", kCaption, IDC_BTN_SET_PASSWORD, "设置"},
    {"BTN_SET", kCaption, IDC_BTN_SET_DEV_NAME, "设置"},
    {"BTN_SET", kCaption, IDC_BTN_SET_SOUND, "设置"},
    {"BTN_CHECK_PWD", kCaption, IDC_BTN_CHECK_PASSWORD, "验证密码"},
    {"BTN_GET_SETTING", kCaption, IDC_BTN_GET_SETTING, "获取设置"},
    {"BTN_FACTORY", kCaption, IDC_BTN_FACTORY, "恢复出厂设置"},
    {"BTN_GET_ENROLL_USER", kCaption, IDC_BTN_GET_ENROLL_USER, "获取"},
    {"BTN_GET_NULL_ID", kCaption, IDC_BTN_GET_NULL_ID, "获取空ID"},
    {"BTN_CHECK_FINGER", kCaption, IDC_BTN_CHECK_FINGER, "检测手指"},
    {"BTN_GET_ID_INFO", kCaption, IDC_BTN_GET_ID_INFO, "获取ID信息"},
    {"BTN_ENROLL_1", kCaption, IDC_BTN_ENROLL1, "单次登记"},
    {"BTN_ENROLL_3", kCaption, IDC_BTN_ENROLL3, "多次登记"},
    {"BTN_VERIFY", kCaption, IDC_BTN_VERIFY, "1:1验证"},
    {"BTN_IDENTIFY", kCaption, IDC_BTN_IDENTIFY, "1：N验证"},
    {"BTN_DEL_USER", kCaption, IDC_BTN_DEL_USER, "删除用户"},
    {"BTN_DELALL", kCaption, IDC_BTN_DEL_ALL, "全部删除"},
    {"BTN_READ_ENROLL", kCaption, IDC_BTN_READ_ENROLL, "读取模板"},
    {"BTN_WRITE_ENROLL", kCaption, IDC_BTN_WRITE_ENROLL, "写入模板"},
    {"BTN_FREE_IDENTIFY", kCaption, IDC_BTN_FREE_IDENTIFY, "在线1：N验证"},
    {"BTN_STOP_FREE", kCaption, IDC_BTN_STOP_FREE, "停止在线验证"},
    {"BTN_READ_BATCH", kCaption, IDC_BTN_READ_BATCH, "批量读取模板"},
    {"BTN_WRITE_BATCH", kCaption, IDC_BTN_WRITE_BATCH, "批量下载模板"},
    {"BTN_GET_CHARA_ENROLL", kCaption, IDC_BTN_GET_CHARA_ENROLL, kUnseen},
    {"BTN_GET_CHARA_VERIFY", kCaption, IDC_BTN_GET_CHARA_VERIFY, kUnseen},
    {"BTN_CHARA_VERIFY", kCaption, IDC_BTN_CHARA_VERIFY, kUnseen},
    {"STR_HELP", kHelp, 0,
     "使用说明：\n1、先连接设备\n2、使用前需要先登记需要授权的手指，登记时候需要连续放置3次同一根手指\n"
     "3、验证的时候可以跟指定登记的ID号进行1:1验证，也可以在所有登记用户中进行1:N验证，还可以进行在线1:N验证\n"
     "4、登记的模板数据可以读取或写入到其他设备，保存模板数据的默认目录是nqd"},
    {"STR_LIB_N", kCaption, IDC_STATIC_LIB_N, kUnseen},
    {"STR_HELP1", kCaption, IDC_STATIC_HELP1, "手指放置：手指自然轻放至凹槽即可，不可用力按压；"},
    {"STR_HELP2", kCaption, IDC_STATIC_HELP2, "静脉登记：尽量模拟3次自然认证放置手指，越是随机自然放置效果越好；"},
    {"STR_HELP3", kCaption, IDC_STATIC_HELP3,
     "识别困难：极个别人或个别手指识别困难因为血管过细或老茧过多，可用手指侧面或手指背部登记和验证。"},
    {"MSG_OPEN_DEV", kMsg, MSG_OPEN_DEV, "请先打开设备!"},
    {"MSG_STOP_ONLINE", kMsg, MSG_STOP_ONLINE, "请先停止在线识别!"},
    {"MSG_WAIT_DELALL", kMsg, MSG_WAIT_DELALL, "请等待全部删除完成!"},
    {"MSG_WAIT_BATCH_READ", kMsg, MSG_WAIT_BATCH_READ, "请等待批量读取完成!"},
    {"MSG_WAIT_BATCH_WIRTE", kMsg, MSG_WAIT_BATCH_WIRTE, "请等待批量下载完成!"},
    {"MSG_NO_DEVICE", kMsg, MSG_NO_DEVICE, "没有检测到USB静脉识别模块!"},
    {"MSG_CONNECT_OK", kMsg, MSG_CONNECT_OK, "打开设备成功：设备名(%s)"},
    {"MSG_CONNECT_FAIL", kMsg, MSG_CONNECT_FAIL, "打开设备失败, 错误代码：%d"},
    {"MSG_ERR_PWD", kMsg, MSG_ERR_PWD, "密码错误!"},
    {"MSG_CLOSE_OK", kMsg, MSG_CLOSE_OK, "设备关闭成功!"},
    {"MSG_REBOOT_OK", kMsg, MSG_REBOOT_OK, kUnseen},
    {"MSG_SET_OK", kMsg, MSG_SET_OK, "设置成功!"},
    {"MSG_BAUD_SET_OK", kMsg, MSG_BAUD_SET_OK, "波特率设置成功，模块重启后生效!"},
    {"MSG_FACTORY_OK", kMsg, MSG_FACTORY_OK, "恢复出厂设置成功!"},
    {"MSG_ENROLL_INFO", kMsg, MSG_ENROLL_INFO, "注册用户数：%d,模板数：%d,最大用户数：%d,每用户最多%d模板"},
    {"MSG_NULL_ID", kMsg, MSG_NULL_ID, "获取可用用户编号为：%d"},
    {"MSG_ENROLL_FULL", kMsg, MSG_ENROLL_FULL, "登录用户已满!已无可用空ID"},
    {"MSG_USER_TEMP_NUM", kMsg, MSG_USER_TEMP_NUM, "用户%d有%d模板"},
    {"MSG_FAIL", kMsg, MSG_FAIL, "操作失败!"},
    {"MSG_ENROLL_OK1", kMsg, MSG_ENROLL_OK1, "用户%d注册成功"},
    {"MSG_ERR_ID", kMsg, MSG_ERR_ID, "用户ID %d 非法"},
    {"MSG_USER_FULL", kMsg, MSG_USER_FULL, "用户%d已有%d模板，无足够空间注册"},
    {"MSG_INPUT_TIMEOUT", kMsg, MSG_INPUT_TIMEOUT, "没有检测到手指放入，超时退出..."},
    {"MSG_OVER_REG", kMsg, MSG_OVER_REG, "此用户已登记，检测到相似用户"},
    {"MSG_SAME_FINGER", kMsg, MSG_SAME_FINGER, kUnseen},
    {"MSG_NO_VEIN", kMsg, MSG_NO_VEIN, "没有检测到静脉....."},
    {"MSG_INPUT_FINGER", kMsg, MSG_INPUT_FINGER, "请放入手指..."},
    {"MSG_OUTPUT_FINGER", kMsg, MSG_OUTPUT_FINGER, "请拿开手指..."},
    {"MSG_INPUT_AGAIN", kMsg, MSG_INPUT_AGAIN, "请再按一次..."},
    {"MSG_VERIFY_OK1", kMsg, MSG_VERIFY_OK1, "用户%d认证成功，耗时%f秒"},
    {"MSG_USER_NO_TEMP", kMsg, MSG_USER_NO_TEMP, "用户%d无登记"},
    {"MSG_VERIFY_FAIL1", kMsg, MSG_VERIFY_FAIL1, "验证失败!!!!!!，耗时%f秒"},
    {"MSG_DEL_OK", kMsg, MSG_DEL_OK, "成功删除注册用户%d"},
    {"MSG_DELALL", kMsg, MSG_DELALL, "确定删除所有登记数据?"},
    {"MSG_DELALL_OK", kMsg, MSG_DELALL_OK, "成功删除所有注册用户"},
    {"MSG_NO_FINGER", kMsg, MSG_NO_FINGER, "没有检测到手指，或手指没有正确放置"},
    {"MSG_FINGER_OK", kMsg, MSG_FINGER_OK, "检测到手指"},
    {"MSG_EXIT_ONLINE", kMsg, MSG_EXIT_ONLINE, "退出在线识别..."},
    {"MSG_PWD_ERROR", kMsg, MSG_PWD_ERROR, "密码错误！请重新输入大于8位密码"},
    {"MSG_VERIFY_PWD_OK", kMsg, MSG_VERIFY_PWD_OK, "密码验证正确"},
    {"MSG_READ_TEMP_OK", kMsg, MSG_READ_TEMP_OK, "成功读取用户%d模板数据"},
    {"MSG_WRITE_TEMP_OK", kMsg, MSG_WRITE_TEMP_OK, "成功写入用户%d模板数据"},
    {"MSG_DATA_ERROR", kMsg, MSG_DATA_ERROR, "模板数据错误"},
    {"MSG_UPGRADE", kMsg, MSG_UPGRADE, "确定升级程序?"},
    {"MSG_REBOOT", kMsg, MSG_REBOOT, "程序已写入设备，是否现在复位完成升级?"},
    {"MSG_UPGRADE_OK", kMsg, MSG_UPGRADE_OK, "程序成功下载，请手动重启设备以完成升级"},
    {"MSG_GET_DEBUG_OK", kMsg, MSG_GET_DEBUG_OK, "成功读取调试信息，文件名为Q7Debug.txt"},
    {"MSG_GET_CHARA_FAIL", kMsg, MSG_GET_CHARA_FAIL, kUnseen},
    {"MSG_ENROLL_FILE_OK", kMsg, MSG_ENROLL_FILE_OK, kUnseen},
    {"SECURITY_LEVEL1", kSecurity, 0, "普通"},
    {"SECURITY_LEVEL2", kSecurity, 1, "较高"},
    {"SECURITY_LEVEL3", kSecurity, 2, "最高"},
    {"STR_YES", kYes, 0, "是"},
    {"STR_NO", kNo, 0, "否"},
    // The simulator and the module on this machine; a module on the network is set in the file.
    {"IP_ADDRESS", kServerIp, 0, "127.0.0.1"},
};
// Pins the row count at 126; adding or removing a row breaks the build until this count and the
// index 66 used for the help row are checked.
static_assert(sizeof kTable / sizeof kTable[0] == 126, "126 reads");

// A translated message must keep the placeholders of its default: the handlers hand the
// arguments the default text shows, and other conversions would read them wrongly.
std::string Checked(const std::string& text, const std::string& def) {
  // Compares only the conversion lists. For example, a value "user %s" against the default "user
  // %d" gives "%s" against "%d", so the default is kept.
  return Placeholders(text) == Placeholders(def) ? text : def;
}
}  // namespace

// Every caption, default and voice path in these files passes through this UTF-8 to GBK
// conversion.
std::string T(const char* utf8) { return dialog::GbkFromUtf8(utf8); }

namespace {
// The index of the conversion character of the conversion whose "%" is at text[i], past
// its flags, width, precision and length (text.size() when the text ends first).
size_t ConversionAt(const std::string& text, size_t i) {
  // Skips flag, width, precision and length characters. For "%-5.2f" starting at the "%", j stops
  // on the "f".
  size_t j = i + 1;
  while (j < text.size() && std::strchr("-+ #0123456789.*lhqjztL", text[j])) ++j;
  return j;
}

// Every length that the text from text[i] on may give to one conversion, longest first.
std::vector<size_t> ConversionLengths(char conv, const std::string& text, size_t i) {
  std::vector<size_t> out;
  if (conv == 's') {
    // For "s" every length is allowed, from the rest of the text down to 0. With 3 characters left
    // this gives 3, 2, 1, 0, and MatchFrom backtracks through them.
    for (size_t n = text.size() - i + 1; n-- > 0;) out.push_back(n);
    return out;
  }
  // Other conversions get no length, so MatchFrom fails on them.
  if (!std::strchr("diuxXf", conv)) return out;
  const bool hex = conv == 'x' || conv == 'X';
  auto digitsFrom = [&](size_t j) {
    while (j < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[j]))
                                   : std::isdigit(static_cast<unsigned char>(text[j]))))
      ++j;
    return j;
  };
  size_t start = i;
  // An optional sign is accepted for every numeric conversion, u included.
  if (start < text.size() && (text[start] == '-' || text[start] == '+')) ++start;
  size_t j = digitsFrom(start);
  // At least one digit is required; with none the list stays empty.
  if (j == start) return out;
  // For "f" a fractional part follows a point: "12.5" from i gives length 4. Numeric conversions
  // offer only this one longest length.
  if (conv == 'f' && j < text.size() && text[j] == '.') j = digitsFrom(j + 1);
  out.push_back(j - i);
  return out;
}

// Matches text from i against tmpl from t. Ordinary characters must be equal, "%%" matches a
// single "%", and a lone trailing "%" is taken literally. It succeeds only when text and template
// end together.
bool MatchFrom(const std::string& text, size_t i, const std::string& tmpl, size_t t) {
  if (t == tmpl.size()) return i == text.size();
  const bool literal = tmpl[t] != '%' || t + 1 == tmpl.size() || tmpl[t + 1] == '%';
  if (literal) {
    // A "%%" pair uses two template characters for one text character.
    const size_t next = tmpl[t] == '%' && t + 1 < tmpl.size() ? t + 2 : t + 1;
    return i < text.size() && text[i] == tmpl[t] && MatchFrom(text, i + 1, tmpl, next);
  }
  const size_t c = ConversionAt(tmpl, t);
  // A template that ends inside a conversion matches nothing.
  if (c >= tmpl.size()) return false;
  for (size_t n : ConversionLengths(tmpl[c], text, i))
    if (MatchFrom(text, i + n, tmpl, c + 1)) return true;
  return false;
}
}  // namespace

// Concatenates each conversion with its flags and skips "%%". For example, "a%5d%%b%s" gives
// "%5d%s", and the enrolment-info message gives "%d%d%d%d".
std::string Placeholders(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    const size_t j = ConversionAt(text, i);
    out += '%';
    // j is the index of the conversion character, so j - i characters from i + 1 end on it. If the
    // text ended first, one fewer is taken.
    out.append(text, i + 1, j < text.size() ? j - i : j - i - 1);
    i = j;
  }
  return out;
}

// True when text could be printed from tmpl: "user 12 ok" matches "user %d ok", while "user x ok"
// does not.
bool MatchesTemplate(const std::string& text, const std::string& tmpl) { return MatchFrom(text, 0, tmpl, 0); }

std::string ReadConfigString(const std::string& section, const std::string& key, const std::string& def,
                             const std::string& path) {
  return dialog::ProfileString(section, key, def, path, 1000);
}

void LoadLanguage(CLumoraDlg* dlg) {
  dialog::DialogHost* host = dlg->Host();
  // config.ini is looked for in the host's current directory.
  const std::string path = host->CurrentDirectory(200) + "\\config.ini";
  // The LANGUE key of the LANGUE section names the section that holds every other key; CHINESE is
  // used when it is absent.
  const std::string section = dialog::ProfileString("LANGUE", "LANGUE", "CHINESE", path, 200);
  // The help text's default is stored first, and the help row then uses it as its fallback.
  dlg->m_strHelp = T(kTable[66].def);
  for (size_t i = 0; i < sizeof kTable / sizeof kTable[0]; ++i) {
    const Entry& e = kTable[i];
    // The fallback is always GBK. Rows with kUnseen fall back to an empty text.
    const std::string def = e.target == kHelp ? dlg->m_strHelp : T(e.def);
    const std::string v = ReadConfigString(section, e.key, def, path);
    switch (e.target) {
      case kTitle:
        dlg->m_strTitle = v;
        host->SetTitle(v);
        break;
      case kCaption: host->SetText(e.arg, v); break;
      case kCompany: dlg->m_strCompany = v; break;
      case kWeb: dlg->m_strWeb = v; break;
      case kEmail: dlg->m_strEmail = v; break;
      case kHelp: dlg->m_strHelp = v; break;
      // Only message slots are checked, because the handlers format them with fixed arguments.
      case kMsg: dlg->m_strMsg[e.arg] = Checked(v, def); break;
      case kSecurity: dlg->m_strSecurityLevel[e.arg] = v; break;
      case kYes: dlg->m_strYes = v; break;
      case kNo: dlg->m_strNo = v; break;
      case kServerIp: dlg->m_strServerIp = v; break;
    }
    // Runs once, right after the STR_HELP3 row. By then the title, contact and help strings are
    // read; the rows after it are messages, level names, yes/no and the server address.
    if (std::strcmp(e.key, "STR_HELP3") == 0) dlg->UpdateData(false);
  }
  // The three level names replace the security combo's items, and the second one (index 1) is
  // selected.
  host->ComboReset(IDC_CMB_SECURITY);
  for (const std::string& s : dlg->m_strSecurityLevel) host->ComboAdd(IDC_CMB_SECURITY, s);
  host->ComboSelect(IDC_CMB_SECURITY, 1);
  // In both check combos index 0 is No and index 1 is Yes, and No starts selected.
  for (int id : {IDC_CMB_SAME_FINGER, IDC_CMB_OVER_REG}) {
    host->ComboReset(id);
    host->ComboAdd(id, dlg->m_strNo);
    host->ComboAdd(id, dlg->m_strYes);
    host->ComboSelect(id, 0);
  }
}
