package org.rlk.vein;

/**
 * The Kestrum finger-vein library for Java: each method wraps one call of libkestrum.so.
 *
 * Numbers travel as long (the library takes their low 32 bits); results follow the library's
 * convention: a positive value is a length, a count or a handle, 0 means done, a negative value
 * is minus an error code. A method that returns a String returns the text on success and the
 * result as decimal text ("-5") otherwise; FVRecvCmdPacket, FVHexToAscii and FVEncodeBase64
 * return null instead.
 */
public final class Kestrum {
    static {
        String path = System.getProperty("kestrum.library");
        if (path != null && !path.isEmpty()) {
            System.load(new java.io.File(path).getAbsolutePath());
        } else {
            System.loadLibrary("kestrum");
        }
    }

    private Kestrum() {}

    // Debug output into Kestrum.txt.
    public static native long FVSetDebug(long on);

    // Devices: connection and raw packets.
    public static native long FVConnectDev(String devType, String password);
    public static native long FVCloseDev(long handle);
    public static native long FVSetDevAddr(long handle, long address, String password);
    public static native long FVGetDevHandleSocket(long handle);
    public static native long FVSendCmdPacket(long handle, long cmd, String data);
    public static native String FVRecvCmdPacket(long handle, long timeout);
    public static native long FVRecvUartData(long handle, byte[] buffer, long length, long timeout);

    // Devices: finger, sound, lights, characteristic, parameters.
    public static native long FVCheckFinger(long handle);
    public static native long FVPlayDevSound(long handle, long sound);
    public static native long FVCtrlDevLed(long handle, long mode, long value1, long value2, long value3);
    public static native String FVGetVeinChara(long handle, long timeout);
    public static native String FVGetDevParam(long handle);
    public static native long FVSetDevParam(long handle, String params);

    // Devices: users, templates, log, flash, firmware, debug text.
    public static native long FVWriteDevUserInfo(long handle, long firstId, long count, byte[] text, long length);
    public static native long FVReadDevUserInfo(long handle, long firstId, long count, byte[] text);
    public static native String FVReadDevTemp(long handle, long userId);
    public static native long FVWriteDevTemp(long handle, long userId, String template);
    public static native long FVDeleteDevTemp(long handle, long userId);
    public static native long FVReadDevLog(long handle, String from, String to, byte[] text);
    public static native long FVReadDevFlashData(long handle, byte[] buffer, long offset, long length);
    public static native long FVWriteDevFlashData(long handle, byte[] buffer, long offset, long length);
    public static native long FVGetDevDebugInfo(long handle, String path);
    public static native long FVUpgrade(long handle, String file);

    // Images.
    public static native String FVGetImgFormData(String image, int length, String format);
    public static native String FVGetImgFormDev(long handle, long timeout, String format);
    public static native String FVGetCharaFromImg(String image);

    // Host vein library.
    public static native long FVCreateVeinLib(long capacity);
    public static native long FVDestroyVeinLib(long handle);
    public static native long FVGetNullID(long handle);
    public static native long FVGetUserNum(long handle);
    public static native long FVCleanVeinTemp(long handle, long userId);
    public static native long FVImportVeinTemp(long handle, long userId, String template);
    public static native String FVExportVeinTemp(long handle, long userId);
    public static native long FVSetUserInfo(long handle, long userId, byte[] info, long length);
    public static native long FVGetUserInfo(long handle, long userId, byte[] text);
    public static native long FVGetTempUserInfo(String template, byte[] text);
    public static native String FVSetTempUserInfo(String template, byte[] info, long length);
    public static native long FVSearchUser(long handle, String chara, long security);
    public static native String FVVerifyUser(String template, String chara, long level);
    public static native String FVCreateVeinTemp(String chara1, String chara2, String chara3, byte[] info, long length);
    public static native String FVAddCharaToTemp(String template, String chara, byte[] info, long length);
    public static native long FVCharaMatch(String chara1, String chara2, long score);
    public static native long FVVeinImgMatch(String image1, String image2, long level);
    /** Not offered: always -1. */
    public static native long FVTempMatch(String template1, String template2, long security);

    // Network.
    public static native long FVSocketServerInit(long port, String text);
    public static native long FVSocketAccept(long listenSocket);
    public static native long FVSocketClose(long socket);
    public static native long FVSocketRecvPack(long socket, byte[] cmd, byte[] sn, byte[] data);
    public static native long FVSocketSendPack(long socket, long cmd, String data);
    public static native long FVSocketConnect(String host, long port);
    public static native long FVNetPackParse(byte[] packet, long length, byte[] cmd, byte[] sn, byte[] data);
    public static native String FVGetTempFormNet(long handle);

    // Codecs.
    public static native long FVAsciiToHex(String hex, byte[] out);
    public static native String FVHexToAscii(byte[] data, long length);
    public static native long FVDecodeBase64(String text, byte[] out);
    public static native String FVEncodeBase64(byte[] data, long length);

    // Fingerprint modules.
    public static native long FPSynoCmd(long handle, String cmd, byte[] buffer);
}
