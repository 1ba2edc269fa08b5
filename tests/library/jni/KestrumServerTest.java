import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

import org.rlk.vein.Kestrum;

/**
 * A Java server on the library's socket calls, with devices on loopback sockets: what a
 * device sends before the server is ready, and what a WebSocket terminal's texts may write.
 *   KestrumServerTest
 */
public final class KestrumServerTest {
    // The checks and the packet builder are those of KestrumTest.
    static void check(String what, boolean ok) { KestrumTest.check(what, ok); }
    static void eq(String what, long want, long got) { KestrumTest.eq(what, want, got); }
    static void eq(String what, String want, String got) { KestrumTest.eq(what, want, got); }
    static byte[] netPacket(int cmd, String sn, byte[] data) { return KestrumTest.netPacket(cmd, sn, data); }

    // A masked client text frame (RFC 6455).
    static byte[] textFrame(String text) {
        byte[] payload = text.getBytes(StandardCharsets.US_ASCII);
        int n = payload.length;
        byte[] head = n <= 125 ? new byte[] {(byte) 0x81, (byte) (0x80 | n)}
                               : new byte[] {(byte) 0x81, (byte) (0x80 | 126), (byte) (n >> 8), (byte) n};
        byte[] key = {0x21, 0x43, 0x65, (byte) 0x87};
        byte[] f = Arrays.copyOf(head, head.length + 4 + n);
        System.arraycopy(key, 0, f, head.length, 4);
        for (int i = 0; i < n; i++) f[head.length + 4 + i] = (byte) (payload[i] ^ key[i % 4]);
        return f;
    }

    static String text(byte[] area) {
        int end = 0;
        while (end < area.length && area[end] != 0) end++;
        return new String(area, 0, end, StandardCharsets.US_ASCII);
    }

    static boolean allZero(byte[] area) {
        for (byte b : area) if (b != 0) return false;
        return true;
    }

    // A listening socket of the library on a free loopback port: {socket, port}.
    static long[] listen() throws Exception {
        for (int attempt = 0; attempt < 20; attempt++) {
            int port;
            try (ServerSocket probe = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
                port = probe.getLocalPort();
            }
            long s = Kestrum.FVSocketServerInit(port, null);
            if (s > 0) return new long[] {s, port};
        }
        return new long[] {-1, 0};
    }

    // A device that sends its first packet as soon as it connects, before the server accepts.
    static void firstPacketIsKept(long listen, int port) throws Exception {
        try (Socket device = new Socket(InetAddress.getLoopbackAddress(), port)) {
            OutputStream out = device.getOutputStream();
            out.write(netPacket(0, "DEV01", "first".getBytes(StandardCharsets.US_ASCII)));
            out.flush();
            long s = Kestrum.FVSocketAccept(listen);
            check("accept the device (" + s + ")", s > 0);
            byte[] cmd = new byte[8], sn = new byte[32], data = new byte[256];
            eq("the first packet reaches the first receive", 5, Kestrum.FVSocketRecvPack(s, cmd, sn, data));
            eq("its data", "first", text(data));
            eq("its serial number", "DEV01", text(sn));
            eq("its command", "00", text(cmd));
            out.write(netPacket(0, "DEV01", "second".getBytes(StandardCharsets.US_ASCII)));
            out.flush();
            Arrays.fill(data, (byte) 0);
            eq("the second packet the second receive", 6, Kestrum.FVSocketRecvPack(s, cmd, sn, data));
            eq("its data", "second", text(data));
            Kestrum.FVSocketClose(s);
        }
    }

    // A browser or curl sends its request as soon as it connects: the first receive gets it.
    static void firstHttpRequestIsKept(long listen, int port) throws Exception {
        try (Socket client = new Socket(InetAddress.getLoopbackAddress(), port)) {
            OutputStream out = client.getOutputStream();
            out.write("GET /hello?name=kestrum HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".getBytes(StandardCharsets.US_ASCII));
            out.flush();
            long s = Kestrum.FVSocketAccept(listen);
            check("accept the HTTP client (" + s + ")", s > 0);
            byte[] cmd = new byte[8], sn = new byte[32], data = new byte[1024];
            check("the first request reaches the first receive", Kestrum.FVSocketRecvPack(s, cmd, sn, data) >= 0);
            eq("its text", "REQUEST:GET,PARAM:/hello?name=kestrum,BODYS:\r\n", text(data));
            Kestrum.FVSocketClose(s);
        }
    }

    // A request refused for a target longer than its area: its body, up to the next blank
    // line, goes with it, so that the request written into it is never served and the request
    // sent behind it is the next receive's.
    static void bodyOfARefusedRequestGoesWithIt(long listen, int port) throws Exception {
        String request = "GET /" + "t".repeat(299) + " HTTP/1.1\r\nHost: x\r\n\r\n"
                         + "get /hidden HTTP/1.1\r\n\r\n" + "GET /after HTTP/1.1\r\n\r\n";
        try (Socket client = new Socket(InetAddress.getLoopbackAddress(), port)) {
            OutputStream out = client.getOutputStream();
            out.write(request.getBytes(StandardCharsets.US_ASCII));
            out.flush();
            long s = Kestrum.FVSocketAccept(listen);
            check("accept the HTTP client (" + s + ")", s > 0);
            byte[] cmd = new byte[8], sn = new byte[32], data = new byte[1024];
            eq("a target longer than its area is refused", -18, Kestrum.FVSocketRecvPack(s, cmd, sn, data));
            Arrays.fill(data, (byte) 0);
            eq("the request behind its body comes next", 0, Kestrum.FVSocketRecvPack(s, cmd, sn, data));
            eq("its text", "REQUEST:GET,PARAM:/after,BODYS:\r\n", text(data));
            Kestrum.FVSocketClose(s);
        }
    }

    static void terminalTexts(long listen, int port) throws Exception {
        String upgrade = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        try (Socket terminal = new Socket(InetAddress.getLoopbackAddress(), port)) {
            OutputStream out = terminal.getOutputStream();
            InputStream in = terminal.getInputStream();
            out.write(upgrade.getBytes(StandardCharsets.US_ASCII));
            out.flush();
            long s = Kestrum.FVSocketAccept(listen);
            check("accept the terminal (" + s + ")", s > 0);
            terminal.setSoTimeout(3000);
            String answer = "";
            while (!answer.endsWith("\r\n\r\n")) answer += (char) in.read();
            check("handshake answered", answer.startsWith("HTTP/1.1 101"));

            String fits = "A".repeat(255);
            Object[][] cases = {
                // name, DUID, serial-number array size, result, serial number, data
                {"the longest serial number", fits, 300, 8L, fits, "3q2+7w=="},
                {"a serial number too long for its area", "A".repeat(400), 1024, -18L, "", ""},
                {"a serial number far past the bridge's area", "A".repeat(3000), 32, -18L, "", ""},
            };
            for (Object[] c : cases) {
                String name = (String) c[0];
                out.write(textFrame("TERMINAL=1\r\nDUID:" + c[1] + "\r\nTEMP:3q2+7w==\r\n"));
                out.flush();
                byte[] cmd = new byte[8], sn = new byte[(Integer) c[2]], data = new byte[256];
                eq(name, (Long) c[3], Kestrum.FVSocketRecvPack(s, cmd, sn, data));
                eq(name + ": serial number", (String) c[4], text(sn));
                eq(name + ": data", (String) c[5], text(data));
                if (((String) c[4]).isEmpty()) check(name + ": nothing written", allZero(sn) && allZero(data));
            }
            Kestrum.FVSocketClose(s);
        }
    }

    public static void main(String[] args) throws Exception {
        long[] l = listen();
        check("listening socket (" + l[0] + ")", l[0] > 0);
        if (l[0] > 0) {
            try {
                firstPacketIsKept(l[0], (int) l[1]);
                firstHttpRequestIsKept(l[0], (int) l[1]);
                bodyOfARefusedRequestGoesWithIt(l[0], (int) l[1]);
                terminalTexts(l[0], (int) l[1]);
            } finally {
                Kestrum.FVSocketClose(l[0]);
            }
        }
        System.out.println(KestrumTest.passed + " passed, " + KestrumTest.failed + " failed");
        System.exit(KestrumTest.failed == 0 ? 0 : 1);
    }
}
