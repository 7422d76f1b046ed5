// The C# binding's tests, run with Mono against libmorvetilcane.so.1: every function of the library's export
// list (src/api/morvetilcane.map, the first argument) is declared in Native, under its name or its mvt_ twin,
// and every declared entry point is found in the library; known answers, round trips, failures with their
// statuses and messages, and the openssl command line verifying our signature. Prints "csharp: N passed,
// F failed"; exits 1 on a failure.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using System.Text.RegularExpressions;
using Morvetilcane;

static class Tests
{
    static int passed, failed;

    static void Check(bool ok, string what)
    {
        if (ok) ++passed;
        else
        {
            ++failed;
            Console.WriteLine("FAILED: " + what);
        }
    }

    [DllImport("libdl.so.2")] static extern IntPtr dlopen(string file, int mode);
    [DllImport("libdl.so.2")] static extern IntPtr dlsym(IntPtr handle, string name);

    static string Hex(byte[] b) => BitConverter.ToString(b).Replace("-", "").ToLowerInvariant();

    static byte[] Ascii(string s) => Encoding.ASCII.GetBytes(s);

    static void Declarations(string map)
    {
        var text = File.ReadAllText(map);
        var globals = Regex.Match(text, "global:(.*)local:", RegexOptions.Singleline).Groups[1].Value;
        var functions = Regex.Matches(globals, @"(\w+);(?![ \t]*/\* data)").Cast<Match>().Select(m => m.Groups[1].Value).ToList();
        var declared = typeof(Native).GetMethods(BindingFlags.Public | BindingFlags.Static)
                           .Where(m => m.GetCustomAttribute<DllImportAttribute>() != null)
                           .Select(m => m.Name)
                           .ToList();
        var missing = functions.Where(f => !declared.Contains(f) && !declared.Contains("mvt_" + f)).ToList();
        Check(missing.Count == 0, "every exported function is declared; missing: " + string.Join(", ", missing));
        IntPtr lib = dlopen("libmorvetilcane.so.1", 2 /* RTLD_NOW */);
        var absent = declared.Where(n => dlsym(lib, n) == IntPtr.Zero).ToList();
        Check(lib != IntPtr.Zero && absent.Count == 0, "every declaration is in the library; absent: " + string.Join(", ", absent));
    }

    static void KnownAnswers()
    {
        Check(Regex.IsMatch(Mvt.Version(), @"^\d+\.\d+\.\d+$"), "version");
        Check(Hex(Mvt.Sm3(Ascii("abc"))) == "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0", "SM3(abc)");
        Check(Hex(Mvt.HmacSm3(Ascii("key"), Ascii("abc"))) == "28e63256e7c5a087b1f073265dc53092163f7b82729735d06f28f10af9d52393",
              "HMAC-SM3 (openssl dgst -sm3 -hmac key)");
        var batch = Mvt.Sm3Batch(new[] { Ascii("abc"), new byte[0], Ascii("abc") });
        Check(batch.Length == 3 && batch[0].SequenceEqual(Mvt.Sm3(Ascii("abc"))) && batch[1].SequenceEqual(Mvt.Sm3(new byte[0])) &&
              batch[2].SequenceEqual(batch[0]), "SM3 batch: each digest as Sm3");
        byte[] key = { 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10 };
        var ct = Mvt.Sm4Encrypt(key, null, key);
        Check(ct.Length == 32 && Hex(ct).StartsWith("681edf34d206965e86b3e94f536e4246"), "SM4: the standard's example");
        Check(Mvt.Sm4Decrypt(key, null, ct).SequenceEqual(key), "SM4-ECB round trip");
        var iv = new byte[16];
        Check(Mvt.Sm4Decrypt(key, iv, Mvt.Sm4Encrypt(key, iv, Ascii("cbc text"))).SequenceEqual(Ascii("cbc text")), "SM4-CBC round trip");
    }

    static void Ours(string prv, string pub, byte[] msg)
    {
        using (var key = new Sm2Key(pub, prv))
        {
            var sig = key.Sign(msg);
            Check(sig.Length == 64 && key.Verify(msg, sig), "sign, verify");
            Check(!key.Verify(Ascii("other"), sig), "another message does not verify");
            var ct = key.Encrypt(msg);
            Check(ct.Length == msg.Length + 97 && key.Decrypt(ct).SequenceEqual(msg), "encrypt, decrypt");
            Check(Mvt.SignatureFromDer(Mvt.SignatureToDer(sig)).SequenceEqual(sig), "DER signature round trip");
            Check(Mvt.CiphertextFromDer(Mvt.CiphertextToDer(ct)).SequenceEqual(ct), "DER ciphertext round trip");
            var back = Mvt.ImportKey(Ascii(Mvt.PrivateKeyPem(prv)));
            Check(back.Private == prv && back.Public == pub, "PKCS #8 round trip");
            back = Mvt.ImportKey(Ascii(Mvt.PublicKeyPem(pub)));
            Check(back.Private == null && back.Public == pub, "SPKI round trip");
        }
        // The text calls of the full API, through the mvt_ names.
        byte[] text = new byte[Native.MVT_SM2_SIGNATURE_TEXT_LEN + 1], prvText = Ascii(prv + "\0"), pubText = Ascii(pub + "\0");
        Check(Native.mvt_sign_key(prvText, pubText, msg, msg.Length, text) == Native.MVT_SM2_SIGNATURE_TEXT_LEN &&
                  Native.mvt_verify_key(pubText, msg, msg.Length, text) == 0,
              "mvt_sign_key, mvt_verify_key");
    }

    static void Failures(string prv, string pub)
    {
        try
        {
            new Sm2Key(Mvt.GenerateKeyPair().Public, prv).Dispose();
            Check(false, "a private key of another pair is refused");
        }
        catch (MorvetilcaneException e)
        {
            Check(e.Status == -3018 && e.LibraryMessage == "私钥与公钥不匹配!", "-3018 私钥与公钥不匹配!");
        }
        try
        {
            using (var verifier = new Sm2Key(pub)) verifier.Decrypt(new byte[120]);
            Check(false, "decryption without the private key");
        }
        catch (MorvetilcaneException e)
        {
            Check(e.Status == -3003 && e.Message.Contains("私钥参数传入错误，不能为NULL!"), "-3003 without a private key");
        }
        var closed = new Sm2Key(pub, prv);
        closed.Dispose();
        try
        {
            closed.Sign(new byte[1]);
            Check(false, "a disposed key");
        }
        catch (ObjectDisposedException)
        {
            Check(true, "a disposed key");
        }
    }

    static void OpenSsl(string prv, string pub, byte[] msg)
    {
        string dir = Path.Combine(Path.GetTempPath(), "morvetilcane-cs-" + Guid.NewGuid().ToString("N"));
        Directory.CreateDirectory(dir);
        try
        {
            string pem = Path.Combine(dir, "pub.pem"), input = Path.Combine(dir, "msg"), sig = Path.Combine(dir, "sig.der");
            File.WriteAllText(pem, Mvt.PublicKeyPem(pub));
            File.WriteAllBytes(input, msg);
            using (var key = new Sm2Key(pub, prv)) File.WriteAllBytes(sig, Mvt.SignatureToDer(key.Sign(msg)));
            var run = new ProcessStartInfo("openssl", $"pkeyutl -verify -pubin -inkey {pem} -rawin -digest sm3 -in {input} " +
                                                          $"-sigfile {sig} -pkeyopt distid:1234567812345678")
                      { RedirectStandardOutput = true, UseShellExecute = false };
            using (var p = Process.Start(run))
            {
                string output = p.StandardOutput.ReadToEnd();
                p.WaitForExit();
                Check(p.ExitCode == 0 && output.Contains("Signature Verified Successfully"), "openssl verifies our signature: " + output.Trim());
            }
        }
        finally
        {
            Directory.Delete(dir, true);
        }
    }

    static int Main(string[] args)
    {
        Declarations(args[0]);
        var (prv, pub) = Mvt.GenerateKeyPair();
        var msg = Ascii("signed and encrypted from C#");
        KnownAnswers();
        Ours(prv, pub, msg);
        Failures(prv, pub);
        OpenSsl(prv, pub, msg);
        Console.WriteLine($"csharp: {passed} passed, {failed} failed");
        return failed == 0 ? 0 : 1;
    }
}
