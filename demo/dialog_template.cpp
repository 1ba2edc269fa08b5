/*
 * Describes the main dialog as data: a flat table of controls with their kind, template caption
 * and flags, the starting items of some combo boxes, and rows of control ids placed inside each
 * group box or below all groups. Build walks the table in order, converts each UTF-8 caption to
 * GBK through T and attaches the combo items, then fills in the group rows and the bottom rows.
 * LumoraTemplate builds that template once and hands every caller the same object. The rows name
 * controls by the same ids the table lists. At run time LoadLanguage sets many of these captions
 * again from config.ini, so the table's captions are what shows until then.
 */
#include "demo/dialog_template.h"

#include "demo/language.h"
#include "demo/resource.h"

using dialog::ControlKind;

namespace {
// One row of kControls; flags holds dialog::kFlag* bits, several of which can be combined with |,
// as on the status line.
struct Def {
  int id;
  ControlKind kind;
  const char* caption;  // UTF-8
  unsigned flags;
};

// Short name for the flag used by every control that never shows.
constexpr unsigned kHidden = dialog::kFlagHidden;

// Build copies these rows in this order. Rows with a bare number as id, and the others flagged
// kHidden, appear in no group row or bottom row. The group box captions repeat those LoadLanguage
// reads for the same ids.
const Def kControls[] = {
    // Group boxes.
    {IDC_GB_DEVICE, ControlKind::kGroup, "设备管理", 0},
    {IDC_GB_MESSAGE, ControlKind::kGroup, "状态信息", 0},
    {IDC_GB_SETTING, ControlKind::kGroup, "参数设置", 0},
    {IDC_GB_OPERATION, ControlKind::kGroup, "联机操作", 0},
    {IDC_GB_BUD, ControlKind::kGroup, "数据批量上传下载", 0},
    {IDC_GB_SERVER, ControlKind::kGroup, "联系方式", 0},
    {IDC_GB_LIB_DEMO, ControlKind::kGroup, "", kHidden},
    // Device panel.
    {IDC_TEXT_PORT, ControlKind::kLabel, "端口：", 0},
    {IDC_CMB_PORT, ControlKind::kCombo, "", 0},
    {IDC_TEXT_BAUD, ControlKind::kLabel, "波特率：", 0},
    {IDC_CMB_CONN_BAUD, ControlKind::kCombo, "", 0},
    {IDC_TEXT_ADDRESS, ControlKind::kLabel, "设备编号：", 0},
    {IDC_EDT_CONN_ADDR, ControlKind::kEdit, "", 0},
    {IDC_TEXT_PWD, ControlKind::kLabel, "密码：", 0},
    {IDC_EDT_PASSWORD, ControlKind::kEdit, "", dialog::kFlagMasked},
    {IDC_BTN_CONNECT, ControlKind::kButton, "连接设备", 0},
    {IDC_BTN_CLOSE, ControlKind::kButton, "关闭设备", 0},
    {IDOK, ControlKind::kButton, "获取调试信息", 0},
    {IDC_BTN_UPGRADE, ControlKind::kButton, "升级模块固件", 0},
    {IDC_BTN_RESET, ControlKind::kButton, "复位模块", 0},
    {IDC_BTN_ISP, ControlKind::kButton, "ISP模式", 0},
    // Settings panel.
    {IDC_TEXT_DEV_ADDRESS, ControlKind::kLabel, "设备编号：", 0},
    {IDC_EDT_DEV_ID, ControlKind::kEdit, "", 0},
    {IDC_BTN_SET_DEV_ID, ControlKind::kButton, "设置", 0},
    {IDC_TEXT_DEV_BAUD, ControlKind::kLabel, "波特率：", 0},
    {IDC_CMB_DEV_BAUD, ControlKind::kCombo, "", 0},
    {IDC_BTN_SET_BAUD, ControlKind::kButton, "设置", 0},
    {IDC_TEXT_SECURITY, ControlKind::kLabel, "安全等级：", 0},
    {IDC_CMB_SECURITY, ControlKind::kCombo, "", 0},
    {IDC_BTN_SET_SECURITY, ControlKind::kButton, "设置", 0},
    {IDC_TEXT_TIMEOUT, ControlKind::kLabel, "等待超时：", 0},
    {IDC_EDT_TIMEOUT, ControlKind::kEdit, "", 0},
    {IDC_TEXT_SEC, ControlKind::kLabel, "Sec", 0},
    {IDC_BTN_SET_TIMEOUT, ControlKind::kButton, "设置", 0},
    {IDC_TEXT_OVER_REG, ControlKind::kLabel, "重复登记检查：", 0},
    {IDC_CMB_OVER_REG, ControlKind::kCombo, "", 0},
    {IDC_BTN_SET_OVER_REG, ControlKind::kButton, "设置", 0},
    {IDC_TEXT_SAME_FINGER, ControlKind::kLabel, "相同手指检查：", 0},
    {IDC_CMB_SAME_FINGER, ControlKind::kCombo, "", 0},
    {IDC_BTN_SET_SAME_FINGER, ControlKind::kButton, "设置", 0},
    {IDC_TEXT_NEW_PWD, ControlKind::kLabel, "新密码：", 0},
    {IDC_EDT_NEW_PASSWORD, ControlKind::kEdit, "", dialog::kFlagMasked},
    {IDC_BTN_SET_PASSWORD, ControlKind::kButton, "设置", 0},
    {IDC_TEXT_CONFIRM_PWD, ControlKind::kLabel, "验证密码：", 0},
    {IDC_EDT_CHECK_PASSWORD, ControlKind::kEdit, "", dialog::kFlagMasked},
    {IDC_BTN_CHECK_PASSWORD, ControlKind::kButton, "验证密码", 0},
    {IDC_TEXT_DEV_NAME, ControlKind::kLabel, "设备名：", 0},
    {IDC_EDT_DEV_NAME, ControlKind::kEdit, "", 0},
    {IDC_BTN_SET_DEV_NAME, ControlKind::kButton, "设置", 0},
    {IDC_TEXT_SOUND, ControlKind::kLabel, "语音：", 0},
    {IDC_CMB_SOUND, ControlKind::kCombo, "", 0},
    {IDC_BTN_SET_SOUND, ControlKind::kButton, "设置", 0},
    {IDC_TEXT_USB, ControlKind::kLabel, "USB：", 0},
    {IDC_CMB_USB_MODE, ControlKind::kCombo, "", 0},
    {IDC_BTN_SET_USB_MODE, ControlKind::kButton, "设置重启", 0},
    {IDC_BTN_GET_SETTING, ControlKind::kButton, "获取设置", 0},
    {IDC_BTN_FACTORY, ControlKind::kButton, "恢复出厂设置", 0},
    // Operation panel.
    {IDC_TEXT_USER_NUM, ControlKind::kLabel, "登记用户数：", 0},
    {IDC_EDT_USER_COUNT, ControlKind::kEdit, "", dialog::kFlagDigits},
    {IDC_BTN_GET_ENROLL_USER, ControlKind::kButton, "获取", 0},
    {IDC_TEXT_USER_ID, ControlKind::kLabel, "编号：", 0},
    {IDC_EDT_USER_ID, ControlKind::kEdit, "", dialog::kFlagDigits},
    {IDC_BTN_GET_NULL_ID, ControlKind::kButton, "获取空ID", 0},
    {IDC_BTN_CHECK_FINGER, ControlKind::kButton, "检测手指", 0},
    {IDC_BTN_GET_ID_INFO, ControlKind::kButton, "获取ID信息", 0},
    {IDC_BTN_ENROLL1, ControlKind::kButton, "单次登记", 0},
    {IDC_BTN_ENROLL3, ControlKind::kButton, "多次登记", 0},
    {IDC_BTN_VERIFY, ControlKind::kButton, "1:1验证", 0},
    {IDC_BTN_IDENTIFY, ControlKind::kButton, "1：N验证", 0},
    {IDC_BTN_DEL_USER, ControlKind::kButton, "删除用户", 0},
    {IDC_BTN_DEL_ALL, ControlKind::kButton, "全部删除", 0},
    {IDC_BTN_FREE_IDENTIFY, ControlKind::kButton, "在线1：N验证", 0},
    {IDC_BTN_STOP_FREE, ControlKind::kButton, "停止在线验证", 0},
    // Batch panel.
    {IDC_BTN_READ_ENROLL, ControlKind::kButton, "读取模板", 0},
    {IDC_BTN_WRITE_ENROLL, ControlKind::kButton, "写入模板", 0},
    {IDC_TEXT_BATCH_NUM, ControlKind::kLabel, "批量用户数：", 0},
    {IDC_EDT_BATCH_COUNT, ControlKind::kEdit, "", 0},
    {IDC_BTN_READ_BATCH, ControlKind::kButton, "批量读取模板", 0},
    {IDC_BTN_WRITE_BATCH, ControlKind::kButton, "批量下载模板", 0},
    // Status, contact and help.
    {IDC_STATIC_MESSAGE, ControlKind::kStatic, "Message:", dialog::kFlagWrap | dialog::kFlagStatusLine},
    {IDC_STATIC_COMPANY, ControlKind::kStatic, "", 0},
    {IDC_STATIC_WEB, ControlKind::kStatic, "", 0},
    {IDC_STATIC_EMAIL, ControlKind::kStatic, "", 0},
    {IDC_STATIC_HELP, ControlKind::kStatic, "", dialog::kFlagWrap},
    {IDC_STATIC_HELP1, ControlKind::kStatic, "", dialog::kFlagWrap},
    {IDC_STATIC_HELP2, ControlKind::kStatic, "", dialog::kFlagWrap},
    {IDC_STATIC_HELP3, ControlKind::kStatic, "", dialog::kFlagWrap},
    {IDCANCEL, ControlKind::kButton, "关闭退出", dialog::kFlagDefault},
    // Controls that stay hidden for the whole run.
    {1042, ControlKind::kStatic, "", kHidden},
    {IDC_BTN_GET_CHARA_ENROLL, ControlKind::kButton, "", kHidden},
    {IDC_BTN_GET_CHARA_VERIFY, ControlKind::kButton, "", kHidden},
    {IDC_BTN_CHARA_VERIFY, ControlKind::kButton, "", kHidden},
    {1057, ControlKind::kEdit, "", kHidden},
    {1058, ControlKind::kEdit, "", kHidden},
    {1060, ControlKind::kEdit, "", kHidden},
    {IDC_STATIC_LIB_N, ControlKind::kStatic, "", kHidden},
    {IDC_TEXT_ENROLL_ID, ControlKind::kLabel, "", kHidden},
    {1090, ControlKind::kEdit, "", kHidden},
    {1093, ControlKind::kStatic, "", kHidden},
    {1096, ControlKind::kButton, "", kHidden},
};

// The starting list of a combo box. Every other id, including the security, repeat-enrolment and
// same-finger combos, gets an empty list here; LoadLanguage fills those three from the language
// texts.
std::vector<std::string> Items(int id) {
  switch (id) {
    case IDC_CMB_PORT: {
      std::vector<std::string> v = {"USB1", "USB2", "TCP/IP"};
      // Adds COM1 through COM15 after the three fixed entries, so the list holds 18 items and
      // index 3 is COM1.
      for (int i = 1; i <= 15; ++i) v.push_back("COM" + std::to_string(i));
      return v;
    }
    // The link baud offers five rates up to 115200. The module's own baud offers three more, up to
    // 921600.
    case IDC_CMB_CONN_BAUD: return {"9600", "19200", "38400", "57600", "115200"};
    case IDC_CMB_DEV_BAUD: return {"9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600"};
    case IDC_CMB_USB_MODE: return {"CDROM", "HID"};
    case IDC_CMB_SOUND: return {"HIG", "MID", "LOW", "OFF"};
    default: return {};
  }
}

// Sizes are in dialog units, the unit widthDlu and heightDlu name.
dialog::DialogTemplate Build() {
  dialog::DialogTemplate t;
  t.widthDlu = 466;
  t.heightDlu = 407;
  // Every control gets its items from Items, which is empty for all but the five combos listed
  // there. An empty caption stays empty after T.
  for (const Def& d : kControls) t.controls.push_back({d.id, d.kind, T(d.caption), d.flags, Items(d.id)});
  // Each group entry is the group box id, a second value (0 for the device and settings boxes, 1
  // for the others), and its rows of control ids in left-to-right order.
  t.groups = {
      {IDC_GB_DEVICE, 0,
       {{IDC_TEXT_PORT, IDC_CMB_PORT, IDC_TEXT_BAUD, IDC_CMB_CONN_BAUD},
        {IDC_TEXT_ADDRESS, IDC_EDT_CONN_ADDR, IDC_TEXT_PWD, IDC_EDT_PASSWORD},
        {IDC_BTN_CONNECT, IDC_BTN_CLOSE, IDC_BTN_RESET},
        {IDOK, IDC_BTN_UPGRADE, IDC_BTN_ISP}}},
      {IDC_GB_SETTING, 0,
       {{IDC_TEXT_DEV_ADDRESS, IDC_EDT_DEV_ID, IDC_BTN_SET_DEV_ID, IDC_TEXT_DEV_BAUD, IDC_CMB_DEV_BAUD, IDC_BTN_SET_BAUD},
        {IDC_TEXT_SECURITY, IDC_CMB_SECURITY, IDC_BTN_SET_SECURITY, IDC_TEXT_TIMEOUT, IDC_EDT_TIMEOUT, -IDC_TEXT_SEC,
         IDC_BTN_SET_TIMEOUT},
        {IDC_TEXT_OVER_REG, IDC_CMB_OVER_REG, IDC_BTN_SET_OVER_REG, IDC_TEXT_SAME_FINGER, IDC_CMB_SAME_FINGER,
         IDC_BTN_SET_SAME_FINGER},
        {IDC_TEXT_NEW_PWD, IDC_EDT_NEW_PASSWORD, IDC_BTN_SET_PASSWORD, IDC_TEXT_CONFIRM_PWD, IDC_EDT_CHECK_PASSWORD,
         IDC_BTN_CHECK_PASSWORD},
        {IDC_TEXT_DEV_NAME, IDC_EDT_DEV_NAME, IDC_BTN_SET_DEV_NAME, IDC_TEXT_SOUND, IDC_CMB_SOUND, IDC_BTN_SET_SOUND},
        {IDC_TEXT_USB, IDC_CMB_USB_MODE, IDC_BTN_SET_USB_MODE},
        {IDC_BTN_GET_SETTING, IDC_BTN_FACTORY}}},
      {IDC_GB_OPERATION, 1,
       {{IDC_TEXT_USER_NUM, IDC_EDT_USER_COUNT, IDC_BTN_GET_ENROLL_USER, IDC_TEXT_USER_ID, IDC_EDT_USER_ID,
         IDC_BTN_GET_NULL_ID},
        {IDC_BTN_CHECK_FINGER, IDC_BTN_GET_ID_INFO, IDC_BTN_DEL_USER, IDC_BTN_DEL_ALL},
        {IDC_BTN_ENROLL1, IDC_BTN_ENROLL3, IDC_BTN_VERIFY, IDC_BTN_IDENTIFY},
        {IDC_BTN_FREE_IDENTIFY, IDC_BTN_STOP_FREE}}},
      {IDC_GB_BUD, 1,
       {{IDC_BTN_READ_ENROLL, IDC_BTN_WRITE_ENROLL},
        {IDC_TEXT_BATCH_NUM, IDC_EDT_BATCH_COUNT, IDC_BTN_READ_BATCH, IDC_BTN_WRITE_BATCH}}},
      {IDC_GB_MESSAGE, 1, {{IDC_STATIC_MESSAGE}}},
      {IDC_GB_SERVER, 1, {{IDC_STATIC_COMPANY}, {IDC_STATIC_WEB}, {IDC_STATIC_EMAIL}}},
  };
  // Each bottom row holds one control: the four help texts, then the exit button, which is the
  // table's only kFlagDefault control.
  t.bottomRows = {{IDC_STATIC_HELP}, {IDC_STATIC_HELP1}, {IDC_STATIC_HELP2}, {IDC_STATIC_HELP3}, {IDCANCEL}};
  return t;
}
}  // namespace

// A function-local static is initialised once, on the first call, in a thread-safe way under C++11
// rules. Build therefore runs once, and the returned reference stays valid until the program ends.
const dialog::DialogTemplate& LumoraTemplate() {
  static const dialog::DialogTemplate t = Build();
  return t;
}
