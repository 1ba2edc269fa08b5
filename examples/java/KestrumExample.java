import java.nio.charset.Charset;
import java.nio.file.Files;
import java.nio.file.Path;

import org.rlk.vein.Kestrum;

/**
 * Enrols a finger in a host vein library and matches captures against it, all through the
 * text calls of org.rlk.vein.Kestrum.
 *   java -cp kestrum.jar:kestrum-example.jar KestrumExample DIR
 * DIR holds 8-bit grey BMP captures finger1_0.bmp ... finger1_3.bmp and finger3_0.bmp, as
 * kestrum-veingen writes them. --help lists the arguments.
 */
public final class KestrumExample {
    // The pixels of an 8-bit BMP as hex digits followed by the image size, as the image calls take them.
    static String hexPixels(Path bmp) throws Exception {
        byte[] f = Files.readAllBytes(bmp);
        int off = le32(f, 10), w = le32(f, 18), h = le32(f, 22), stride = (w + 3) & ~3;
        StringBuilder sb = new StringBuilder(2 * w * h + 40);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) sb.append(String.format("%02X", f[off + y * stride + x] & 0xFF));
        return sb.append(",WIDTH:").append(w).append(",HEIGHT:").append(h).toString();
    }

    static int le32(byte[] b, int o) {
        return (b[o] & 0xFF) | (b[o + 1] & 0xFF) << 8 | (b[o + 2] & 0xFF) << 16 | (b[o + 3] & 0xFF) << 24;
    }

    static boolean failed(String result) {
        return result.matches("-?[0-9]+") && Long.parseLong(result) <= 0;
    }

    static String chara(Path dir, String name) throws Exception {
        String pixels = hexPixels(dir.resolve(name));
        String image = Kestrum.FVGetImgFormData(pixels, 0, "");  // a marked JPEG, Base64
        if (failed(image)) throw new IllegalStateException(name + ": image " + image);
        String chara = Kestrum.FVGetCharaFromImg(image);
        if (failed(chara)) throw new IllegalStateException(name + ": characteristic " + chara);
        return chara;
    }

    static final String[] NEEDED = {"finger1_0.bmp", "finger1_1.bmp", "finger1_2.bmp", "finger1_3.bmp", "finger3_0.bmp"};

    // A refusal or a missing file in one line, as the other programs answer.
    static void stop(int status, String what) {
        System.err.println("KestrumExample: " + what);
        System.exit(status);
    }

    public static void main(String[] args) throws Exception {
        String folder = ".";
        int operands = 0;
        for (String a : args) {
            if (a.equals("--help") || a.equals("-h")) {
                System.out.println("usage: KestrumExample [DIR]\n"
                        + "Enrols finger 1 from generated captures and matches finger 1 and finger 3 against it.\n\n"
                        + String.format("  %-24s %s%n", "DIR", "the folder of finger1_0.bmp ... finger1_3.bmp and finger3_0.bmp (default .)")
                        + String.format("  %-24s %s", "--help", "prints this help and exits"));
                return;
            }
            if (a.startsWith("-") && a.length() > 1) stop(2, "unknown option '" + a + "' (--help lists them)");
            if (++operands > 1) stop(2, "unexpected argument '" + a + "' (--help lists the usage)");
            folder = a;
        }
        Path dir = Path.of(folder);
        for (String name : NEEDED)
            if (!Files.isReadable(dir.resolve(name))) stop(1, "cannot open " + dir.resolve(name) + ": no such file");

        String b64 = Kestrum.FVEncodeBase64("Kestrum".getBytes(), 7);
        byte[] back = new byte[16];
        long n = Kestrum.FVDecodeBase64(b64, back);
        System.out.println("Base64: " + b64 + " -> " + new String(back, 0, (int) n));

        String c0 = chara(dir, "finger1_0.bmp"), c1 = chara(dir, "finger1_1.bmp"), c2 = chara(dir, "finger1_2.bmp");
        byte[] info = "NAME:Alice".getBytes(Charset.forName("GBK"));
        String template = Kestrum.FVCreateVeinTemp(c0, c1, c2, info, info.length);
        System.out.println("template: " + template.length() + " characters");

        long lib = Kestrum.FVCreateVeinLib(10);
        long id = Kestrum.FVGetNullID(lib);
        System.out.println("library " + lib + ": import as user " + id + " -> " + Kestrum.FVImportVeinTemp(lib, id, template));
        String same = chara(dir, "finger1_3.bmp"), other = chara(dir, "finger3_0.bmp");
        System.out.println("search, same finger: user " + Kestrum.FVSearchUser(lib, same, 3));
        System.out.println("search, another finger: " + Kestrum.FVSearchUser(lib, other, 3));
        System.out.println("verify, same finger: " + (failed(Kestrum.FVVerifyUser(template, same, 3)) ? "refused" : "match"));
        System.out.println("verify, another finger: " + (failed(Kestrum.FVVerifyUser(template, other, 3)) ? "refused" : "match"));
        Kestrum.FVDestroyVeinLib(lib);
    }
}
