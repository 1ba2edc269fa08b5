import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.concurrent.TimeUnit;

import org.rlk.vein.Kestrum;

/**
 * Chinese text from a Java server reaches a standard WebSocket client (Python websockets) as
 * UTF-8, and an HTTP peer still in GBK.
 *   WebSocketTextTest PYTHON WS_PEER_SCRIPT
 */
public final class WebSocketTextTest {
    static final Charset GBK = Charset.forName("GBK");

    // The checks count with those of the bridge's main test.
    static void check(String what, boolean ok) {
        KestrumTest.check(what, ok);
    }

    static final class Message {
        long result;
        String cmd;
        byte[] data;
    }

    // The next message that is not a ping or pong; null when the receive keeps failing.
    static Message receive(long s) {
        for (int attempt = 0; attempt < 20; attempt++) {
            byte[] c = new byte[8], sn = new byte[32], d = new byte[70000];
            long r = Kestrum.FVSocketRecvPack(s, c, sn, d);
            String cmd = new String(c, StandardCharsets.US_ASCII).replace("\0", "");
            if (r < -1) return null;  // not a WebSocket peer
            if (r == -1 || cmd.equals("01")) continue;  // a receive time-out, or a keepalive
            Message m = new Message();
            m.result = r;
            m.cmd = cmd;
            m.data = Arrays.copyOf(d, (int) r);
            return m;
        }
        return null;
    }

    static String text(Message m) {
        return m == null ? null : new String(m.data, StandardCharsets.UTF_8);
    }

    static void webSocketPeer(long listen, int port, String python, String script) throws Exception {
        String[] texts = {"指静脉识别成功", "密码正确", "\uD840\uDC00 beyond the first plane"};
        String[] wire = {texts[0], "CMD:0B\r\nDATA:" + texts[1] + "\r\n", texts[2]};
        long[] cmds = {0, 0x0B, 0};
        Process peer = new ProcessBuilder(python, script, "echo", String.valueOf(port), String.valueOf(texts.length))
                           .redirectErrorStream(true).start();
        ByteArrayOutputStream peerOut = new ByteArrayOutputStream();
        Thread reader = new Thread(() -> {
            try (InputStream in = peer.getInputStream()) {
                in.transferTo(peerOut);
            } catch (Exception e) {
                // the output is only shown on failure
            }
        });
        reader.start();
        long s = -1;
        // A peer whose request came too late for the accept is not a WebSocket peer; it
        // connects again.
        for (int attempt = 0; attempt < 5 && s < 0; attempt++) {
            s = Kestrum.FVSocketAccept(listen);
            if (!"ready".equals(text(receive(s)))) {
                Kestrum.FVSocketClose(s);
                s = -1;
            }
        }
        check("a WebSocket peer said ready", s > 0);
        if (s > 0) {
            for (int i = 0; i < texts.length; i++) {
                check("send text " + i, Kestrum.FVSocketSendPack(s, cmds[i], texts[i]) > 0);
                String echo = text(receive(s));
                check("the peer read text " + i + " as UTF-8 (got " + echo + ")", ("got:" + wire[i]).equals(echo));
            }
            Message close = receive(s);
            check("the peer closed", close != null && close.result == 0 && close.cmd.equals("FF"));
            Kestrum.FVSocketClose(s);
        }
        check("the peer ended", peer.waitFor(20, TimeUnit.SECONDS));
        reader.join(5000);
        String out = peerOut.toString(StandardCharsets.UTF_8);
        check("the peer's close ended with 1000: " + out, peer.exitValue() == 0 && out.contains("close code 1000"));
    }

    static void httpPeer(long listen, int port) throws Exception {
        try (Socket client = new Socket(InetAddress.getLoopbackAddress(), port)) {
            OutputStream out = client.getOutputStream();
            out.write("GET / HTTP/1.1\r\nHost: a\r\n\r\n".getBytes(StandardCharsets.US_ASCII));
            out.flush();
            long s = Kestrum.FVSocketAccept(listen);
            check("an HTTP peer", s > 0);
            check("send the answer", Kestrum.FVSocketSendPack(s, 0, "中文回答") > 0);
            byte[] want = "中文回答".getBytes(GBK);
            client.setSoTimeout(5000);
            InputStream in = client.getInputStream();
            ByteArrayOutputStream got = new ByteArrayOutputStream();
            byte[] buf = new byte[4096];
            while (!endsWith(got.toByteArray(), want)) {
                int n = in.read(buf);
                if (n <= 0) break;
                got.write(buf, 0, n);
            }
            check("the HTTP body is GBK", endsWith(got.toByteArray(), want));
            Kestrum.FVSocketClose(s);
        }
    }

    static boolean endsWith(byte[] all, byte[] tail) {
        return all.length >= tail.length
            && Arrays.equals(Arrays.copyOfRange(all, all.length - tail.length, all.length), tail);
    }

    public static void main(String[] args) throws Exception {
        String python = args[0], script = args[1];
        // A test that hangs (a peer that never connects) fails instead.
        Thread watchdog = new Thread(() -> {
            try {
                Thread.sleep(90_000);
                System.out.println("FAILED: no end within 90 seconds");
                Runtime.getRuntime().halt(1);
            } catch (InterruptedException e) {
                // ended in time
            }
        });
        watchdog.setDaemon(true);
        watchdog.start();
        Process probePython = new ProcessBuilder(python, "-c", "import websockets").inheritIO().start();
        if (probePython.waitFor() != 0) {
            System.out.println("FAILED: the Python websockets package is missing:"
                               + " tools/setup.sh installs python3-websockets");
            System.exit(1);
        }
        int port;
        try (ServerSocket probe = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            port = probe.getLocalPort();
        }
        long listen = Kestrum.FVSocketServerInit(port, null);
        check("listening socket (" + listen + ")", listen > 0);
        if (listen > 0) {
            webSocketPeer(listen, port, python, script);
            httpPeer(listen, port);
            Kestrum.FVSocketClose(listen);
        }
        System.out.println(KestrumTest.passed + " passed, " + KestrumTest.failed + " failed");
        System.exit(KestrumTest.failed == 0 ? 0 : 1);
    }
}
