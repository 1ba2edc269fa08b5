import java.io.BufferedReader;
import java.io.File;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.Charset;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

import org.rlk.vein.Kestrum;

/**
 * Drives every native of org.rlk.vein.Kestrum in a real virtual machine: against the module
 * simulator, with generated fingers, over loopback sockets, and in a loop that must not leak.
 *   KestrumTest SIMULATOR VEINGEN WORKDIR
 */
public final class KestrumTest {
    static final Charset GBK = Charset.forName("GBK");
    static int passed, failed;

    static void check(String what, boolean ok) {
        if (ok) {
            passed++;
        } else {
            failed++;
            System.out.println("FAILED: " + what);
        }
    }

    static void eq(String what, long want, long got) {
        check(what + " (want " + want + ", got " + got + ")", want == got);
    }

    static void eq(String what, String want, String got) {
        check(what + " (want " + want + ", got " + got + ")", want == null ? got == null : want.equals(got));
    }

    static boolean isErrorText(String s) {
        return s != null && s.matches("-?[0-9]+") && Long.parseLong(s) <= 0;
    }

    // --- codecs -------------------------------------------------------------------------------

    static void codecs() {
        eq("Base64 of Man", "TWFu", Kestrum.FVEncodeBase64("Man".getBytes(), 3));
        eq("Base64 of one byte", "AA==", Kestrum.FVEncodeBase64(new byte[] {0}, 1));
        eq("Base64 of nothing is null", null, Kestrum.FVEncodeBase64(new byte[4], 0));
        eq("Base64 of a null array is null", null, Kestrum.FVEncodeBase64(null, 3));
        eq("Base64 past the array is null", null, Kestrum.FVEncodeBase64(new byte[2], 3));

        byte[] out = new byte[8];
        eq("decode Base64", 3, Kestrum.FVDecodeBase64("TWFu", out));
        check("decoded bytes reach the array", out[0] == 'M' && out[1] == 'a' && out[2] == 'n' && out[3] == 0);
        eq("decode with a null text", -1, Kestrum.FVDecodeBase64(null, out));
        eq("decode into a null array", -1, Kestrum.FVDecodeBase64("TWFu", null));
        byte[] small = {9, 9};
        eq("decode into an array too small", -18, Kestrum.FVDecodeBase64("TWFuTWFu", small));
        check("a small array is left as it was", small[0] == 9 && small[1] == 9);

        eq("hex of 0A FF", "0AFF", Kestrum.FVHexToAscii(new byte[] {0x0A, (byte) 0xFF}, 2));
        eq("hex of nothing is null", null, Kestrum.FVHexToAscii(new byte[2], 0));
        eq("hex past the array is null", null, Kestrum.FVHexToAscii(new byte[2], 5));
        byte[] bytes = new byte[4];
        eq("bytes of 0AFF", 2, Kestrum.FVAsciiToHex("0AFF", bytes));
        check("hex bytes reach the array", bytes[0] == 0x0A && bytes[1] == (byte) 0xFF);
        eq("hex with a null text", -1, Kestrum.FVAsciiToHex(null, bytes));
        eq("hex into a null array", -1, Kestrum.FVAsciiToHex("0AFF", null));
        eq("hex into an array too small", -18, Kestrum.FVAsciiToHex("0A0B0C0D", new byte[2]));

        eq("debug level", 0, Kestrum.FVSetDebug(0));
    }

    // --- host vein library --------------------------------------------------------------------

    // The pixels of an 8-bit BMP as the image calls take them: hex digits, then the size keys.
    static String hexPixels(Path bmp) throws Exception {
        byte[] f = Files.readAllBytes(bmp);
        int off = le32(f, 10), w = le32(f, 18), h = le32(f, 22);
        int stride = (w + 3) & ~3;
        StringBuilder sb = new StringBuilder(2 * w * h + 40);
        final String digits = "0123456789ABCDEF";
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int v = f[off + y * stride + x] & 0xFF;
                sb.append(digits.charAt(v >> 4)).append(digits.charAt(v & 15));
            }
        sb.append(",WIDTH:").append(w).append(",HEIGHT:").append(h);
        return sb.toString();
    }

    static int le32(byte[] b, int o) {
        return (b[o] & 0xFF) | (b[o + 1] & 0xFF) << 8 | (b[o + 2] & 0xFF) << 16 | (b[o + 3] & 0xFF) << 24;
    }

    // A characteristic of a generated capture: pixels to a marked image, image to characteristic.
    static String chara(Path fingers, int finger, int capture) throws Exception {
        String pixels = hexPixels(fingers.resolve("finger" + finger + "_" + capture + ".bmp"));
        String image = Kestrum.FVGetImgFormData(pixels, pixels.length(), "");
        check("image of finger " + finger + "/" + capture + " (" + image.length() + ")", !isErrorText(image));
        String c = Kestrum.FVGetCharaFromImg(image);
        check("characteristic of finger " + finger + "/" + capture + " (" + (isErrorText(c) ? c : "ok") + ")",
              !isErrorText(c));
        return c;
    }

    static void veinLibrary(Path fingers) throws Exception {
        String a0 = chara(fingers, 1, 0), a1 = chara(fingers, 1, 1), a2 = chara(fingers, 1, 2);
        String a3 = chara(fingers, 1, 3), b0 = chara(fingers, 3, 0);

        byte[] info = "NAME:张三,ADMIN:1".getBytes(GBK);
        String temp = Kestrum.FVCreateVeinTemp(a0, a1, a2, info, info.length);
        check("template from three characteristics", !isErrorText(temp));
        byte[] text = new byte[512];
        check("user text of the template", Kestrum.FVGetTempUserInfo(temp, text) > 0);
        check("non-ASCII name survives", new String(text, GBK).contains("张三"));
        eq("template user text with a null template", -1, Kestrum.FVGetTempUserInfo(null, text));
        eq("template user text into a null array", -1, Kestrum.FVGetTempUserInfo(temp, null));

        String learned = Kestrum.FVVerifyUser(temp, a3, 3);
        check("the same finger verifies (" + learned + ")", !isErrorText(learned));
        check("a stranger does not verify", isErrorText(Kestrum.FVVerifyUser(temp, b0, 3)));
        eq("same finger by characteristics", 0, Kestrum.FVCharaMatch(a0, a3, 60));
        eq("different fingers by characteristics", -1, Kestrum.FVCharaMatch(a0, b0, 60));

        byte[] rename = "NAME:李四".getBytes(GBK);
        String renamed = Kestrum.FVSetTempUserInfo(temp, rename, rename.length);
        check("template with a new user text", !isErrorText(renamed));
        Arrays.fill(text, (byte) 0);
        Kestrum.FVGetTempUserInfo(renamed, text);
        check("the new name is in the template", new String(text, GBK).contains("李四"));
        String unchanged = Kestrum.FVSetTempUserInfo(temp, rename, 300);
        eq("an information length of 300 still gives the template", temp, unchanged);
        String grown = Kestrum.FVAddCharaToTemp(temp, a3, null, 0);
        check("characteristic added to the template", !isErrorText(grown));

        long lib = Kestrum.FVCreateVeinLib(100);
        check("library handle " + lib, lib > 0);
        long id = Kestrum.FVGetNullID(lib);
        eq("first free id", 1, id);
        eq("import the template", 0, Kestrum.FVImportVeinTemp(lib, id, temp));
        eq("one user", 1, Kestrum.FVGetUserNum(lib));
        eq("search finds the user", id, Kestrum.FVSearchUser(lib, a3, 3));
        check("search refuses a stranger", Kestrum.FVSearchUser(lib, b0, 3) < 0);
        byte[] user = "NAME:王五".getBytes(GBK);
        eq("set user text", 0, Kestrum.FVSetUserInfo(lib, id, user, user.length));
        Arrays.fill(text, (byte) 0);
        check("get user text", Kestrum.FVGetUserInfo(lib, id, text) > 0);
        check("user name read back", new String(text, GBK).contains("王五"));
        eq("get user text into a null array", -1, Kestrum.FVGetUserInfo(lib, id, null));
        eq("set user text from a null array", -1, Kestrum.FVSetUserInfo(lib, id, null, 4));
        eq("set user text of length 0", -2, Kestrum.FVSetUserInfo(lib, id, user, 0));
        eq("set user text of length 256", -2, Kestrum.FVSetUserInfo(lib, id, new byte[300], 256));
        eq("set user text past its array", -2, Kestrum.FVSetUserInfo(lib, id, user, user.length + 1));
        String exported = Kestrum.FVExportVeinTemp(lib, id);
        check("export the template", !isErrorText(exported));
        check("the exported template verifies", !isErrorText(Kestrum.FVVerifyUser(exported, a3, 3)));
        eq("clean the user", 0, Kestrum.FVCleanVeinTemp(lib, id));
        eq("no users", 0, Kestrum.FVGetUserNum(lib));
        eq("destroy the library", 0, Kestrum.FVDestroyVeinLib(lib));
        eq("a destroyed library is unknown", -1, Kestrum.FVGetUserNum(lib));

        String i0 = Kestrum.FVGetImgFormData(hexPixels(fingers.resolve("finger1_0.bmp")), 0, "");
        String i3 = Kestrum.FVGetImgFormData(hexPixels(fingers.resolve("finger1_3.bmp")), 0, "");
        check("images of one finger match", !isErrorText(String.valueOf(Kestrum.FVVeinImgMatch(i0, i3, 3)))
              && Kestrum.FVVeinImgMatch(i0, i3, 3) > 0);
        eq("image match with a null image", -1, Kestrum.FVVeinImgMatch(null, i3, 3));
        eq("template match is not offered", -1, Kestrum.FVTempMatch(temp, temp, 3));

        // An image written to a file: the result is the call's own, as decimal text.
        String pixels = hexPixels(fingers.resolve("finger1_0.bmp"));
        File jpg = fingers.resolve("out.jpg").toFile();
        String r = Kestrum.FVGetImgFormData(pixels, 0, jpg.getPath());
        check("image file written (" + r + ")", jpg.length() > 0 && r.matches("[0-9]+"));
        String bmpForm = Kestrum.FVGetImgFormData(pixels, 0, "BASE64_BMP");
        check("a format that names no file gives the default (Base64 JPEG)", bmpForm.startsWith("/9j/"));
    }

    // --- devices, against the simulator ------------------------------------------------------

    static void devices(int port) throws Exception {
        String where = "IP:127.0.0.1,PORT:" + port;
        long h = Kestrum.FVConnectDev(where, null);
        check("connect to the simulator (" + h + ")", h > 0);
        if (h <= 0) return;
        long far = h + (1L << 32);
        check("only the low 32 bits of a handle count", Kestrum.FVCheckFinger(far) == Kestrum.FVCheckFinger(h));
        check("socket of a TCP link", Kestrum.FVGetDevHandleSocket(h) > 0);
        eq("an unknown handle is -1, sign kept", -1, Kestrum.FVCloseDev(999999));

        eq("send a packet (finger state)", 0, Kestrum.FVSendCmdPacket(h, 0x13, null));
        String reply = Kestrum.FVRecvCmdPacket(h, 1000);
        check("reply as hex (" + reply + ")", reply != null && reply.matches("[0-9A-F]{32}"));
        eq("nothing to receive gives null", null, Kestrum.FVRecvCmdPacket(h, 200));
        eq("sound", 0, Kestrum.FVPlayDevSound(h, 1));
        check("lights", Kestrum.FVCtrlDevLed(h, 1, 1, 0, 0) >= -1);
        byte[] uart = new byte[16];
        check("raw receive", Kestrum.FVRecvUartData(h, uart, 16, 50) >= 0);
        eq("raw receive past the array", -1, Kestrum.FVRecvUartData(h, uart, 17, 50));

        String chara = Kestrum.FVGetVeinChara(h, 3000);
        check("characteristic from the module (" + (isErrorText(chara) ? chara : "ok") + ")", !isErrorText(chara));
        String param = Kestrum.FVGetDevParam(h);
        check("device parameters (" + param + ")", !isErrorText(param));
        check("set device parameters", Kestrum.FVSetDevParam(h, "VOLUME:3") >= -1);

        byte[] users = "NAME:赵六,CARDNO:77;".getBytes(GBK);
        check("write user info", Kestrum.FVWriteDevUserInfo(h, 1, 1, users, users.length) >= 0);
        eq("write user info from a null array", -1, Kestrum.FVWriteDevUserInfo(h, 1, 1, null, 4));
        eq("write user info past its array", -1, Kestrum.FVWriteDevUserInfo(h, 1, 1, users, users.length + 9));
        byte[] read = new byte[4096];
        long n = Kestrum.FVReadDevUserInfo(h, 1, 1, read);
        String readText = new String(read, GBK);
        int end = 0;
        while (end < read.length && read[end] != 0) end++;
        check("read user info: the length of the text written (" + n + ")", n > 0 && n == end);
        check("user name from the module", readText.contains("赵六"));
        eq("read user info into a null array", -1, Kestrum.FVReadDevUserInfo(h, 1, 1, null));
        eq("read user info into a tiny array", -18, Kestrum.FVReadDevUserInfo(h, 1, 1, new byte[4]));

        String temp = Kestrum.FVReadDevTemp(h, 1);
        check("module template read (" + temp.length() + ")", temp.length() > 0);
        if (!isErrorText(temp)) check("module template written back", Kestrum.FVWriteDevTemp(h, 1, temp) == 0);
        check("delete a template", Kestrum.FVDeleteDevTemp(h, 5) <= 0);

        byte[] log = new byte[1 << 16];
        check("device log", Kestrum.FVReadDevLog(h, null, null, log) >= 0);
        check("device log count", Kestrum.FVReadDevLog(h, "2001-1-1,0:0:0", null, null) >= 0);

        byte[] flash = new byte[64];
        for (int i = 0; i < flash.length; i++) flash[i] = (byte) (i * 7);
        eq("write flash", 0, Kestrum.FVWriteDevFlashData(h, flash, 100, 64));
        byte[] back = new byte[64];
        eq("read flash", 0, Kestrum.FVReadDevFlashData(h, back, 100, 64));
        check("flash bytes reach the array", Arrays.equals(flash, back));
        eq("flash into a null array", -1, Kestrum.FVReadDevFlashData(h, null, 0, 4));
        eq("flash past the array", -1, Kestrum.FVReadDevFlashData(h, back, 0, 65));
        eq("flash from a null array", -1, Kestrum.FVWriteDevFlashData(h, null, 0, 4));

        File dbg = File.createTempFile("kestrum-debug", ".txt");
        check("debug text to a file", Kestrum.FVGetDevDebugInfo(h, dbg.getPath()) >= -1);
        eq("debug text without a path", -1, Kestrum.FVGetDevDebugInfo(h, ""));
        dbg.delete();
        check("upgrade with a missing file fails", Kestrum.FVUpgrade(h, "/nonexistent/fw.nqp") < 0);
        String img = Kestrum.FVGetImgFormDev(h, 3000, "");
        check("image from the module (" + (isErrorText(img) ? img : "ok") + ")", !isErrorText(img));
        check("template from a net device", Kestrum.FVGetTempFormNet(h) != null);
        check("fingerprint command on a vein module", Kestrum.FPSynoCmd(h, "PS_GETIMAGE", new byte[64]) != 0);
        eq("fingerprint command without a text", -1, Kestrum.FPSynoCmd(h, null, new byte[4]));
        eq("set address", 0, Kestrum.FVSetDevAddr(h, 0, null));
        eq("close", 0, Kestrum.FVCloseDev(h));
        eq("closed handle is unknown", -1, Kestrum.FVCloseDev(h));
    }

    // --- network ------------------------------------------------------------------------------

    static byte[] readPacket(InputStream in) throws Exception {
        byte[] head = in.readNBytes(6);
        int len = (head[4] & 0xFF) | (head[5] & 0xFF) << 8;
        byte[] rest = in.readNBytes(len + 2);
        byte[] all = Arrays.copyOf(head, 6 + rest.length);
        System.arraycopy(rest, 0, all, 6, rest.length);
        return all;
    }

    static byte[] netPacket(int cmd, String sn, byte[] data) {
        byte[] s = sn.getBytes();
        int len = s.length + data.length;
        byte[] p = new byte[len + 8];
        p[0] = (byte) 0xDD; p[1] = (byte) 0xCC; p[2] = (byte) s.length; p[3] = (byte) cmd;
        p[4] = (byte) len; p[5] = (byte) (len >> 8);
        System.arraycopy(s, 0, p, 6, s.length);
        System.arraycopy(data, 0, p, 6 + s.length, data.length);
        int sum = 0;
        for (int i = 0; i < len + 6; i++) sum += p[i] & 0xFF;
        p[len + 6] = (byte) sum; p[len + 7] = (byte) (sum >> 8);
        return p;
    }

    static void network() throws Exception {
        byte[] data = "你好 kestrum".getBytes(GBK);
        byte[] packet = netPacket(0, "SN01", data);
        byte[] cmd = new byte[8], sn = new byte[32], text = new byte[256];
        long n = Kestrum.FVNetPackParse(packet, packet.length, cmd, sn, text);
        eq("parse a net packet", data.length, n);
        check("its data text", new String(text, 0, (int) n, GBK).equals("你好 kestrum"));
        check("its serial number", new String(sn, 0, 4).equals("SN01"));
        check("the packet's first checksum byte is cleared in the array", packet[packet.length - 2] == 0);
        eq("parse with a null packet", -1, Kestrum.FVNetPackParse(null, 8, cmd, sn, text));
        eq("parse past the array", -1, Kestrum.FVNetPackParse(new byte[4], 5, cmd, sn, text));
        eq("parse a one-byte input", -50, Kestrum.FVNetPackParse(new byte[1], 1, null, null, null));

        // Client side: our sockets against a Java server.
        try (ServerSocket server = new ServerSocket(0, 10, InetAddress.getLoopbackAddress())) {
            long s = Kestrum.FVSocketConnect("127.0.0.1", server.getLocalPort());
            check("connect to a Java server", s > 0);
            try (Socket peer = server.accept()) {
                check("send a net packet", Kestrum.FVSocketSendPack(s, 0, "中文数据") > 0);
                byte[] got = readPacket(peer.getInputStream());
                byte[] want = "中文数据".getBytes(GBK);
                check("the String arrives in GBK", Arrays.equals(Arrays.copyOfRange(got, 6, 6 + want.length), want));
                OutputStream out = peer.getOutputStream();
                out.write(netPacket(0, "", "回答".getBytes(GBK)));
                out.flush();
                byte[] c = new byte[8], sn2 = new byte[32], d = new byte[256];
                long r = Kestrum.FVSocketRecvPack(s, c, sn2, d);
                check("receive a net packet (" + r + ")", r > 0);
                check("received data text", new String(d, GBK).startsWith("回答"));
            }
            eq("close", 0, Kestrum.FVSocketClose(s));
        }

        // Server side: a Java client against our listening socket.
        long listen = Kestrum.FVSocketServerInit(0, null);
        check("listening socket (" + listen + ")", listen > 0);
        if (listen > 0) Kestrum.FVSocketClose(listen);
        check("accept on a bad socket", Kestrum.FVSocketAccept(-1) < 0);
    }

    // --- leaks --------------------------------------------------------------------------------

    static long rssKiB() throws Exception {
        for (String line : Files.readAllLines(Path.of("/proc/self/status")))
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
        return -1;
    }

    static void loop(int rounds, String chara) {
        byte[] data = new byte[3000];
        byte[] out = new byte[4096];
        byte[] info = "NAME:测试".getBytes(GBK);
        for (int i = 0; i < rounds; i++) {
            String b64 = Kestrum.FVEncodeBase64(data, data.length);
            Kestrum.FVDecodeBase64(b64, out);
            Kestrum.FVHexToAscii(data, 1000);
            Kestrum.FVAsciiToHex("0A0B0C", out);
            Kestrum.FVCreateVeinTemp(chara, chara, chara, info, info.length);
            Kestrum.FVGetCharaFromImg("not an image");
            Kestrum.FVExportVeinTemp(999, 1);
            Kestrum.FVGetUserInfo(999, 1, out);
            Kestrum.FVSetUserInfo(999, 1, info, info.length);
            Kestrum.FVConnectDev("IP:127.0.0.1,PORT:1", "12345678");
        }
    }

    static void noLeaks(Path fingers) throws Exception {
        String chara = chara(fingers, 4, 0);
        loop(300, chara);  // warm up the virtual machine's own areas
        System.gc();
        long before = rssKiB();
        loop(3000, chara);
        System.gc();
        long after = rssKiB();
        check("memory stays flat over repeated calls (" + before + " kB -> " + after + " kB)",
              after - before < 24 * 1024);
    }

    // --- main -------------------------------------------------------------------------------

    public static void main(String[] args) throws Exception {
        String sim = args[0], veingen = args[1];
        Path work = Path.of(args[2]);
        Files.createDirectories(work);
        Path fingers = Files.createTempDirectory(work, "fingers");
        Process gen = new ProcessBuilder(veingen, "--fingers", "4", "--captures", "4", "--out", fingers.toString())
                          .inheritIO().start();
        check("fingers generated", gen.waitFor() == 0);

        Path portFile = fingers.resolve("port");
        Process simulator = new ProcessBuilder(sim, "--tcp", "0", "--port-file", portFile.toString(), "--finger-state", "1")
                                .redirectErrorStream(true).redirectOutput(fingers.resolve("sim.log").toFile()).start();
        try {
            for (int i = 0; i < 200 && !(Files.exists(portFile) && Files.size(portFile) > 0); i++) Thread.sleep(25);
            int port = Integer.parseInt(Files.readString(portFile).trim());
            codecs();
            veinLibrary(fingers);
            devices(port);
            network();
            noLeaks(fingers);
        } finally {
            simulator.destroy();
            simulator.waitFor();
        }
        System.out.println(passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
