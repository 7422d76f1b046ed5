package org.morvetilcane;

import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.SecureRandom;
import java.util.Arrays;
import java.util.HexFormat;
import org.bouncycastle.asn1.gm.GMNamedCurves;
import org.bouncycastle.asn1.x9.X9ECParameters;
import org.bouncycastle.crypto.engines.SM2Engine;
import org.bouncycastle.crypto.params.ECDomainParameters;
import org.bouncycastle.crypto.params.ECPrivateKeyParameters;
import org.bouncycastle.crypto.params.ECPublicKeyParameters;
import org.bouncycastle.crypto.params.ParametersWithRandom;
import org.bouncycastle.crypto.signers.PlainDSAEncoding;
import org.bouncycastle.crypto.signers.SM2Signer;

/**
 * The binding's tests: known answers, round trips, failures with their statuses and messages, the openssl
 * command line verifying our signature, and Bouncy Castle both ways (it verifies our signatures and decrypts
 * our ciphertexts, we verify and decrypt its). Prints "java: N passed, F failed"; exits 1 on a failure.
 */
public final class MorvetilcaneTest {
    private static int passed, failed;

    private static void check(boolean ok, String what) {
        if (ok) {
            ++passed;
        } else {
            ++failed;
            System.out.println("FAILED: " + what);
        }
    }

    private static final HexFormat HEX = HexFormat.of();
    private static final X9ECParameters CURVE = GMNamedCurves.getByName("sm2p256v1");
    private static final ECDomainParameters DOMAIN =
            new ECDomainParameters(CURVE.getCurve(), CURVE.getG(), CURVE.getN(), CURVE.getH());

    private static ECPublicKeyParameters bcPublic(String pubHex) {
        return new ECPublicKeyParameters(CURVE.getCurve().decodePoint(HEX.parseHex("04" + pubHex)), DOMAIN);
    }

    private static ECPrivateKeyParameters bcPrivate(String prvHex) {
        return new ECPrivateKeyParameters(new BigInteger(prvHex, 16), DOMAIN);
    }

    private static void knownAnswers() {
        check(Morvetilcane.version().matches("[0-9]+\\.[0-9]+\\.[0-9]+"), "version");
        check(HEX.formatHex(Morvetilcane.sm3("abc".getBytes(StandardCharsets.US_ASCII)))
                        .equals("66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"),
                "SM3(abc)");
        check(HEX.formatHex(Morvetilcane.hmacSm3("key".getBytes(StandardCharsets.US_ASCII), "abc".getBytes(StandardCharsets.US_ASCII)))
                        .equals("28e63256e7c5a087b1f073265dc53092163f7b82729735d06f28f10af9d52393"),
                "HMAC-SM3 (openssl dgst -sm3 -hmac key)");
        byte[] key = HEX.parseHex("0123456789abcdeffedcba9876543210");
        byte[] ct = Morvetilcane.sm4Encrypt(key, null, key);
        check(ct.length == 32 && HEX.formatHex(ct, 0, 16).equals("681edf34d206965e86b3e94f536e4246"), "SM4: the standard's example");
        check(Arrays.equals(Morvetilcane.sm4Decrypt(key, null, ct), key), "SM4-ECB round trip");
        byte[] iv = new byte[16];
        byte[] cbc = Morvetilcane.sm4Encrypt(key, iv, "cbc text".getBytes(StandardCharsets.US_ASCII));
        check(new String(Morvetilcane.sm4Decrypt(key, iv, cbc), StandardCharsets.US_ASCII).equals("cbc text"), "SM4-CBC round trip");
    }

    private static void ours(String prv, String pub, byte[] msg) {
        try (Sm2Key key = new Sm2Key(pub, prv)) {
            byte[] sig = key.sign(msg);
            check(sig.length == 64 && key.verify(msg, sig), "sign, verify");
            check(!key.verify("other".getBytes(StandardCharsets.US_ASCII), sig), "another message does not verify");
            byte[] ct = key.encrypt(msg);
            check(ct.length == msg.length + 97 && Arrays.equals(key.decrypt(ct), msg), "encrypt, decrypt");
            check(Arrays.equals(Morvetilcane.signatureFromDer(Morvetilcane.signatureToDer(sig)), sig), "DER signature round trip");
            check(Arrays.equals(Morvetilcane.ciphertextFromDer(Morvetilcane.ciphertextToDer(ct)), ct), "DER ciphertext round trip");
            String[] back = Morvetilcane.importKey(Morvetilcane.privateKeyPem(prv).getBytes(StandardCharsets.US_ASCII));
            check(prv.equals(back[0]) && pub.equals(back[1]), "PKCS #8 round trip");
            check(back[1].equals(Morvetilcane.importKey(Morvetilcane.publicKeyDer(pub))[1]), "SPKI round trip");
        }
    }

    private static void failures(String prv, String pub) {
        try {
            new Sm2Key(Morvetilcane.generateKeyPair()[1], prv).close();
            check(false, "a private key of another pair is refused");
        } catch (MorvetilcaneException e) {
            check(e.status() == -3018 && e.libraryMessage().equals("私钥与公钥不匹配!"), "-3018 私钥与公钥不匹配!");
        }
        try (Sm2Key verifier = new Sm2Key(pub, null)) {
            verifier.decrypt(new byte[120]);
            check(false, "decryption without the private key");
        } catch (MorvetilcaneException e) {
            check(e.status() == -3003 && e.getMessage().contains("私钥参数传入错误，不能为NULL!"), "-3003 without a private key");
        }
        try {
            Morvetilcane.signatureFromDer(new byte[] {0x30, 0x00});
            check(false, "an empty DER sequence");
        } catch (MorvetilcaneException e) {
            check(e.status() == -3104, "-3104 an empty DER sequence");
        }
        Sm2Key closed = new Sm2Key(pub, prv);
        closed.close();
        try {
            closed.sign(new byte[1]);
            check(false, "a closed key");
        } catch (IllegalStateException e) {
            check(true, "a closed key");
        }
    }

    private static void openssl(String prv, String pub, byte[] msg, Path dir) throws Exception {
        Path pem = dir.resolve("pub.pem"), in = dir.resolve("msg"), sig = dir.resolve("sig.der");
        Files.writeString(pem, Morvetilcane.publicKeyPem(pub));
        Files.write(in, msg);
        try (Sm2Key key = new Sm2Key(pub, prv)) {
            Files.write(sig, Morvetilcane.signatureToDer(key.sign(msg)));
        }
        Process p = new ProcessBuilder("openssl", "pkeyutl", "-verify", "-pubin", "-inkey", pem.toString(), "-rawin", "-digest",
                "sm3", "-in", in.toString(), "-sigfile", sig.toString(), "-pkeyopt", "distid:1234567812345678")
                            .redirectErrorStream(true)
                            .start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        check(p.waitFor() == 0 && out.contains("Signature Verified Successfully"), "openssl verifies our signature: " + out.trim());
    }

    private static void bouncyCastle(String prv, String pub, byte[] msg) throws Exception {
        SecureRandom random = new SecureRandom();
        try (Sm2Key key = new Sm2Key(pub, prv)) {
            // Bouncy Castle verifies ours (its default identity is ours, 1234567812345678) ...
            SM2Signer verifier = new SM2Signer(PlainDSAEncoding.INSTANCE);
            verifier.init(false, bcPublic(pub));
            verifier.update(msg, 0, msg.length);
            check(verifier.verifySignature(key.sign(msg)), "Bouncy Castle verifies our signature");
            // ... and we verify its.
            SM2Signer signer = new SM2Signer(PlainDSAEncoding.INSTANCE);
            signer.init(true, new ParametersWithRandom(bcPrivate(prv), random));
            signer.update(msg, 0, msg.length);
            check(key.verify(msg, signer.generateSignature()), "we verify Bouncy Castle's signature");

            // Bouncy Castle decrypts ours: the same C1 || C2 || C3 with the 04 prefix ...
            SM2Engine decryptor = new SM2Engine(SM2Engine.Mode.C1C2C3);
            decryptor.init(false, bcPrivate(prv));
            byte[] ours = key.encrypt(msg);
            check(Arrays.equals(decryptor.processBlock(ours, 0, ours.length), msg), "Bouncy Castle decrypts our ciphertext");
            // ... and we decrypt its.
            SM2Engine encryptor = new SM2Engine(SM2Engine.Mode.C1C2C3);
            encryptor.init(true, new ParametersWithRandom(bcPublic(pub), random));
            check(Arrays.equals(key.decrypt(encryptor.processBlock(msg, 0, msg.length)), msg), "we decrypt Bouncy Castle's ciphertext");
        }
    }

    public static void main(String[] args) throws Exception {
        String[] pair = Morvetilcane.generateKeyPair();
        String prv = pair[0], pub = pair[1];
        byte[] msg = "signed and encrypted from Java".getBytes(StandardCharsets.US_ASCII);
        knownAnswers();
        ours(prv, pub, msg);
        failures(prv, pub);
        Path dir = Files.createTempDirectory("morvetilcane-java");
        try {
            openssl(prv, pub, msg, dir);
        } finally {
            try (var files = Files.list(dir)) {
                for (Path f : (Iterable<Path>) files::iterator) Files.delete(f);
            }
            Files.delete(dir);
        }
        bouncyCastle(prv, pub, msg);
        System.out.println("java: " + passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
