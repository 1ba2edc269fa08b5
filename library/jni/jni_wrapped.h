// The library calls the Java natives wrap.
#pragma once
#include "library/kestrum_api.h"
#include "library/util/util.h"

// Until the text API, network and fingerprint texts headers exist on this branch.
KESTRUM_API int FV_ConnectDev(const char* type, const char* password);
KESTRUM_API int FV_CloseDev(int h);
KESTRUM_API int FV_SetDevAddr(int h, int address, const char* password);
KESTRUM_API int FV_GetDevHandleSocket(int h);
KESTRUM_API int FV_SendCmdPacket(int h, int cmd, const char* data);
KESTRUM_API int FV_RecvCmdPacket(int h, char* out, int timeout);
KESTRUM_API int FV_PlayDevSound(int h, int sound);
KESTRUM_API int FV_CtrlDevLed(int h, int mode, int v1, int v2, int v3);
KESTRUM_API int FV_CheckFinger(int h);
KESTRUM_API int FV_GetVeinChara(int h, char* out, int timeout);
KESTRUM_API int FV_WriteDevUserInfo(int h, int first, int count, const char* text);
KESTRUM_API int FV_ReadDevUserInfo(int h, int first, int count, char* out);
KESTRUM_API int FV_ReadDevTemp(int h, int id, char* out);
KESTRUM_API int FV_DeleteDevTemp(int h, int id);
KESTRUM_API int FV_GetDevDebugInfo(int h, char* path);
KESTRUM_API int FV_Upgrade(int h, const char* file);
KESTRUM_API int FV_ReadDevFlashData(int h, unsigned char* buf, int offset, int length);
KESTRUM_API int FV_WriteDevFlashData(int h, const unsigned char* buf, int offset, int length);
KESTRUM_API int FV_ReadDevLog(int h, const char* from, const char* to, char* out);
KESTRUM_API int FV_RecvUartData(int h, unsigned char* buf, int length, int timeout);
KESTRUM_API int FV_GetImgFormDev(int h, char* format, int timeout);
KESTRUM_API int FV_GetImgFormData(const char* image, int length, char* format);
KESTRUM_API int FV_GetCharaFromImg(const char* image, char* out);
KESTRUM_API int FV_CreateVeinLib(int capacity);
KESTRUM_API int FV_DestroyVeinLib(int h);
KESTRUM_API int FV_GetNullID(int h);
KESTRUM_API int FV_GetUserNum(int h);
KESTRUM_API int FV_SetUserInfo(int h, int id, const char* text);
KESTRUM_API int FV_GetUserInfo(int h, int id, char* out);
KESTRUM_API int FV_GetTempUserInfo(const char* temp, char* out);
KESTRUM_API int FV_SetTempUserInfo(char* temp, const char* text);
KESTRUM_API int FV_ImportVeinTemp(int h, int id, const char* temp, const char* text);
KESTRUM_API int FV_ExportVeinTemp(int h, int id, char* out);
KESTRUM_API int FV_CleanVeinTemp(int h, int id);
KESTRUM_API int FV_SearchUser(int h, const char* chara, int security, char* info);
KESTRUM_API int FV_VerifyUser(const char* temp, const char* chara, int level, char* tempOut, char* info);
KESTRUM_API int FV_CreateVeinTemp(const char* c1, const char* c2, const char* c3, char* out, const char* text);
KESTRUM_API int FV_AddCharaToTemp(char* temp, const char* chara, const char* text);
KESTRUM_API int FV_CharaMatch(const char* c1, const char* c2, int score);
KESTRUM_API int FV_VeinImgMatch(const char* image1, const char* image2, int level);
KESTRUM_API int FV_WriteDevTemp(int h, int id, const char* temp, const char* text);
KESTRUM_API int FV_GetDevParam(int h, char* out);
KESTRUM_API int FV_SetDevParam(int h, const char* params);
KESTRUM_API int FV_SocketServerInit(int port, const char* text);
KESTRUM_API int FV_SocketAccept(int listen, char* info);
KESTRUM_API int FV_SocketRecvPack(int s, char* cmd, char* sn, char* data);
KESTRUM_API int FV_SocketSendPack(int s, int cmd, const char* data);
KESTRUM_API int FV_SocketClose(int s);
KESTRUM_API int FV_SocketConnect(const char* host, int port);
KESTRUM_API int FV_NetPackParse(char* packet, int len, char* cmd, char* sn, char* data);
KESTRUM_API int FV_GetTempFormNet(int h, char* out);
KESTRUM_API int FP_SynoCmd(int h, const char* cmd, char* buf);
