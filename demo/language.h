// The language table: every visible text of the main dialog and every message its handlers
// show, read once at start from a section of "config.ini" chosen by [LANGUE] LANGUE.
#pragma once
#include <string>

// Message texts, in the order of their keys.
enum MsgId {
  MSG_OPEN_DEV, MSG_STOP_ONLINE, MSG_WAIT_DELALL, MSG_WAIT_BATCH_READ, MSG_WAIT_BATCH_WIRTE, MSG_NO_DEVICE,
  MSG_CONNECT_OK, MSG_CONNECT_FAIL, MSG_ERR_PWD, MSG_CLOSE_OK, MSG_REBOOT_OK, MSG_SET_OK, MSG_BAUD_SET_OK,
  MSG_FACTORY_OK, MSG_ENROLL_INFO, MSG_NULL_ID, MSG_ENROLL_FULL, MSG_USER_TEMP_NUM, MSG_FAIL, MSG_ENROLL_OK1,
  MSG_ERR_ID, MSG_USER_FULL, MSG_INPUT_TIMEOUT, MSG_OVER_REG, MSG_SAME_FINGER, MSG_NO_VEIN, MSG_INPUT_FINGER,
  MSG_OUTPUT_FINGER, MSG_INPUT_AGAIN, MSG_VERIFY_OK1, MSG_USER_NO_TEMP, MSG_VERIFY_FAIL1, MSG_DEL_OK, MSG_DELALL,
  MSG_DELALL_OK, MSG_NO_FINGER, MSG_FINGER_OK, MSG_EXIT_ONLINE, MSG_PWD_ERROR, MSG_VERIFY_PWD_OK,
  MSG_READ_TEMP_OK, MSG_WRITE_TEMP_OK, MSG_DATA_ERROR, MSG_UPGRADE, MSG_REBOOT, MSG_UPGRADE_OK,
  MSG_GET_DEBUG_OK, MSG_GET_CHARA_FAIL, MSG_ENROLL_FILE_OK,
  MSG_COUNT
};
static_assert(MSG_COUNT == 49, "49 message texts");

class CLumoraDlg;

// One profile read with a 1000-character buffer: the value, or def when the file, the
// section or the key is missing.
std::string ReadConfigString(const std::string& section, const std::string& key, const std::string& def,
                             const std::string& path);
void LoadLanguage(CLumoraDlg* dlg);

// The conversions ("%d", "%s", "%f", ...) of a printf-style text, in order.
std::string Placeholders(const std::string& text);
// Whether text is what the printf-style template tmpl gives for some values: "%d", "%u",
// "%x" whole numbers, "%f" decimals, "%s" any text, "%%" a percent sign.
bool MatchesTemplate(const std::string& text, const std::string& tmpl);
// A UTF-8 text of the program in the system code page.
std::string T(const char* utf8);
