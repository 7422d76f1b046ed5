// P/Invoke declarations of the whole C API of morvetilcane (include/morvetilcane.h), and a typed layer
// over them: Mvt (digests, SM4, key pairs, the DER and PEM forms of OpenSSL and Bouncy Castle), Sm2Key (a key
// read and prepared once) and MorvetilcaneException (the library's status and message).
//
// The library is morvetilcane_api.dll on Windows, the DLL with the whole API by name (plain C calls; the two
// envelope functions are standard call on 32-bit Windows, as the header declares), and libmorvetilcane.so.1
// elsewhere, which Mono finds through Morvetilcane.dll.config. The generic names of the header (sm3_update,
// kdf, padding, ...) are declared by their mvt_ twins, which no other SM library defines. The data objects
// (pubErrmsg, the curve constants) are not declared: mvt_last_message() gives the message of the calling
// thread's last failure.
using System;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;

namespace Morvetilcane
{
public static class Native
{
    public const string Library = "morvetilcane_api";

    // The sizes of morvetilcane.h, under its names (scripts/sizes_match.py checks them against the header).
    public const int MVT_SM2_PRV_TEXT_LEN = 64;
    public const int MVT_SM2_PUB_TEXT_LEN = 128;
    public const int MVT_SM2_SIGNATURE_LEN = 64;
    public const int MVT_SM2_SIGNATURE_TEXT_LEN = 88;
    public const int MVT_SM2_CIPHERTEXT_OVERHEAD = 97;
    public const int MVT_SM4_BLOCK_LEN = 16;
    public const int MVT_SM3_DIGEST_LEN = 32;
    public const int MVT_FORM_DER = 0;
    public const int MVT_FORM_PEM = 1;
    public const int MVT_SPKI_PEM_LEN = 179;
    public const int MVT_PKCS8_PEM_LEN = 242;
    public const int MVT_SIGNATURE_DER_MAX = 72;
    /// <summary>MVT_CIPHERTEXT_DER_MAX(n) is n + this.</summary>
    public const int MVT_CIPHERTEXT_DER_EXTRA = 19;
    /// <summary>mvt_ciphertext_from_der: der_len + this many bytes always suffice.</summary>
    public const int CIPHERTEXT_FROM_DER_EXTRA = 53;
    /// <summary>sizeof(sm3_context).</summary>
    public const int SM3_CONTEXT_LEN = 232;

    [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
    public static extern int gm_ecb_encrypt_key(byte[] pub_key, byte[] plain, int plain_len, byte[] cipher);
    [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
    public static extern int gm_ecb_decrypt_key(byte[] pub_key, byte[] cipher, int cipher_len, byte[] plain);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int sm4_ecb_encrypt_qz(byte[] pub_key, byte[] plain, int plain_len, byte[] cipher);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int sm4_ecb_decrypt_qz(byte[] pub_key, byte[] cipher, int cipher_len, byte[] plain);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm2_key_new(out IntPtr key, byte[] prv_key_text, byte[] pub_key_text, byte[] userid, int userid_len);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm2_key_sign(IntPtr key, byte[] msg, int msg_len, byte[] sig);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm2_key_verify(IntPtr key, byte[] msg, int msg_len, byte[] sig);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm2_key_encrypt(IntPtr key, byte[] msg, int msg_len, byte[] out_);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm2_key_decrypt(IntPtr key, byte[] ct, int ct_len, byte[] out_);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void mvt_sm2_key_free(IntPtr key);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ZelvoSM4_crypt_ecb(byte[] key, int mode, int length, byte[] input, byte[] output);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ZelvoSM4_crypt_cbc(byte[] key, int mode, int length, byte[] iv, byte[] input, byte[] output);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void ZelvoSM3(byte[] input, int ilen, byte[] output);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void ZelvoSM2KeyGen(byte[] wx, ref int wxlen, byte[] wy, ref int wylen, byte[] privkey, ref int privkeylen);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void ZelvoSM2Sign(byte[] hash, int hashlen, byte[] privkey, int privkeylen, byte[] cr, ref int rlen, byte[] cs, ref int slen);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ZelvoSM2Verify(byte[] hash, int hashlen, byte[] cr, int rlen, byte[] cs, int slen, byte[] wx, int wxlen, byte[] wy, int wylen);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ZelvoSM2Encrypt(byte[] msg, int msglen, byte[] wx, int wxlen, byte[] wy, int wylen, byte[] outmsg);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ZelvoSM2Decrypt(byte[] msg, int msglen, byte[] privkey, int privkeylen, byte[] outmsg);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void ZelvoSM2KeyAgreement_a1_3(byte[] kx1, ref int kx1len, byte[] ky1, ref int ky1len, byte[] ra, ref int ralen);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ZelvoSM2KeyAgreement_b1_9(byte[] kx1, int kx1len, byte[] ky1, int ky1len, byte[] pax, int paxlen, byte[] pay, int paylen, byte[] private_b, int private_b_len, byte[] pbx, int pbxlen, byte[] pby, int pbylen, byte[] ida, int idalen, byte[] idb, int idblen, uint kblen, byte[] kbbuf, byte[] kx2, ref int kx2len, byte[] ky2, ref int ky2len, byte[] xv, ref int xvlen, byte[] yv, ref int yvlen, byte[] sb);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ZelvoSM2KeyAgreement_a4_10(byte[] kx1, int kx1len, byte[] ky1, int ky1len, byte[] pax, int paxlen, byte[] pay, int paylen, byte[] private_a, int private_a_len, byte[] pbx, int pbxlen, byte[] pby, int pbylen, byte[] ida, int idalen, byte[] idb, int idblen, byte[] kx2, int kx2len, byte[] ky2, int ky2len, byte[] ra, int ralen, uint kalen, byte[] kabuf, byte[] s1, byte[] sa);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void ZelvoSM2KeyAgreement_b10(byte[] pax, int paxlen, byte[] pay, int paylen, byte[] pbx, int pbxlen, byte[] pby, int pbylen, byte[] kx1, int kx1len, byte[] ky1, int ky1len, byte[] kx2, int kx2len, byte[] ky2, int ky2len, byte[] xv, int xvlen, byte[] yv, int yvlen, byte[] ida, int idalen, byte[] idb, int idblen, byte[] s2);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_public_key_export(byte[] pub_key, int form, byte[] out_, int out_len);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_private_key_export(byte[] prv_key, byte[] pub_key, int form, byte[] out_, int out_len);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_key_import(byte[] in_, int in_len, byte[] prv_key, byte[] pub_key);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_key_import_pass(byte[] in_, int in_len, byte[] pass, int pass_len, byte[] prv_key,
                                                 byte[] pub_key);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_key_export_encrypted(byte[] prv_key, byte[] pub_key, byte[] pass, int pass_len,
                                                      int scheme, int iterations, int form, byte[] out_, int out_len);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_signature_to_der(byte[] rs, int rs_len, byte[] out_, int out_len);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_signature_from_der(byte[] der, int der_len, byte[] rs, int rs_len);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_ciphertext_to_der(byte[] c, int c_len, byte[] out_, int out_len);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_ciphertext_from_der(byte[] der, int der_len, byte[] out_, int out_len);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_ciphertext_to_c1c3c2(byte[] c, int c_len, byte[] out_, int out_len);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_ciphertext_from_c1c3c2(byte[] c, int c_len, byte[] out_, int out_len);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern IntPtr mvt_version();
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern IntPtr mvt_last_message();
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern IntPtr mvt_explain(int status, byte[] message);  // message: UTF-8, zero-terminated
    // SM4-CCM: byte arrays with their lengths (size_t as UIntPtr); 0 or a negative status.
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm4_ccm_encrypt(byte[] key, byte[] nonce, int nonce_len, byte[] aad, UIntPtr aad_len,
                                                 byte[] in_, UIntPtr len, byte[] out_, byte[] tag, int tag_len);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm4_ccm_decrypt(byte[] key, byte[] nonce, int nonce_len, byte[] aad, UIntPtr aad_len,
                                                 byte[] in_, UIntPtr len, byte[] out_, byte[] tag, int tag_len);
    // SM4-GCM and SM4-CTR, one call each, and GCM streaming through a context (IntPtr).
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm4_gcm_encrypt(byte[] key, byte[] iv, int iv_len, byte[] aad, UIntPtr aad_len,
                                                 byte[] in_, UIntPtr len, byte[] out_, byte[] tag, int tag_len);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm4_gcm_decrypt(byte[] key, byte[] iv, int iv_len, byte[] aad, UIntPtr aad_len,
                                                 byte[] in_, UIntPtr len, byte[] out_, byte[] tag, int tag_len);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm4_ctr_xor(byte[] key, byte[] iv, byte[] in_, UIntPtr len, byte[] out_);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm4_gcm_new(out IntPtr ctx, byte[] key, byte[] iv, int iv_len, int encrypt);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm4_gcm_aad(IntPtr ctx, byte[] aad, UIntPtr aad_len);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm4_gcm_update(IntPtr ctx, byte[] in_, UIntPtr len, byte[] out_);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm4_gcm_finish_encrypt(IntPtr ctx, byte[] tag, int tag_len);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm4_gcm_finish_decrypt(IntPtr ctx, byte[] tag, int tag_len);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void mvt_sm4_gcm_free(IntPtr ctx);
    // Random bytes from the operating system's generator (SM4 and HMAC keys).
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_random_bytes(byte[] out_, int len);
    // Batches: arrays of n pointers (pinned by the caller) and lengths; results[i] each item's status.
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm3_batch(int n, IntPtr[] msg, UIntPtr[] len, byte[] digest);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm2_verify_batch(int n, IntPtr[] pub, IntPtr[] userid, int[] userid_len, IntPtr[] msg,
                                                  int[] msg_len, IntPtr[] sig, int[] results);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm2_key_verify_batch(IntPtr key, int n, IntPtr[] msg, int[] msg_len, IntPtr[] sig, int[] results);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm2_key_sign_batch(IntPtr key, int n, IntPtr[] msg, int[] msg_len, byte[] sig, int[] results);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm2_key_decrypt_batch(IntPtr key, int n, IntPtr[] ct, int[] ct_len, IntPtr[] out_, int[] results);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm2_keygen_batch(int n, byte[] prv, byte[] pub, int[] results);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void mvt_StrToHex(byte[] pbDest, byte[] pbSrc, int nLen);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void mvt_HexToStr(byte[] pbDest, byte[] pbSrc, int nLen);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_lengthEn64(int iInputLength);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_iBase64Encode(byte[] pcInputData, int iInputLength, byte[] pucOutputData);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_iBase64Decode(byte[] pcInputData, int iInputLength, byte[] pucOutputData);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_get_hashCode(byte[] key);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_get_sm4key(int rand, byte[] pub_key, byte[] sm4_key);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm4_ecb_encrypt_key(byte[] sm4_key, byte[] plain, int plain_len, byte[] cipher);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm4_cbc_encrypt_key(byte[] sm4_key, byte[] sm4_iv, byte[] plain, int plain_len, byte[] cipher);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm4_ecb_decrypt_key(byte[] sm4_key, byte[] cipher, int cipher_len, byte[] plain);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm4_cbc_decrypt_key(byte[] sm4_key, byte[] sm4_iv, byte[] cipher, int cipher_len, byte[] plain);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm2_keygen(byte[] pub_key, byte[] prv_key);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sign_key1(byte[] userid, byte[] prv_key, byte[] pub_key, byte[] msg, int msg_len, byte[] singrs);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sign_key(byte[] prv_key, byte[] pub_key, byte[] msg, int msg_len, byte[] singrs);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_verify_key1(byte[] userid, byte[] pub_key, byte[] msg, int msg_len, byte[] singrs);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_verify_key(byte[] pub_key, byte[] msg, int msg_len, byte[] singrs);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_encrypt_key(byte[] pub_key, byte[] plain, int plain_len, byte[] cipher);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_decrypt_key(byte[] prv_key, byte[] cipher, int cipher_len, byte[] plain);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_init_userid(byte[] userid);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_getRand();
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void mvt_test12();
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm2_set_enkey(byte[] key);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_enrand(byte[] r, int rlen);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_derand(byte[] r, int rlen);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_kdf_key(byte[] z, int zlen, int klen, byte[] kbuf);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm3_z(byte[] userid, int userid_len, byte[] xa, int xa_len, byte[] ya, int ya_len, byte[] z);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm3_e(byte[] userid, int userid_len, byte[] xa, int xa_len, byte[] ya, int ya_len, byte[] msg, int msg_len, byte[] e);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_kdf(byte[] zl, byte[] zr, int klen, byte[] kbuf);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void mvt_sm3_starts(byte[] ctx);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void mvt_sm3_update(byte[] ctx, byte[] input, int ilen);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void mvt_sm3_finish(byte[] ctx, byte[] output);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_sm3_file(byte[] path, byte[] output);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void mvt_sm3_hmac_starts(byte[] ctx, byte[] key, int keylen);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void mvt_sm3_hmac_update(byte[] ctx, byte[] input, int ilen);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void mvt_sm3_hmac_finish(byte[] ctx, byte[] output);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void mvt_sm3_hmac(byte[] key, int keylen, byte[] input, int ilen, byte[] output);
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int mvt_padding(byte[] input, int mode, int length, byte[] input_pad);
}

/// <summary>A call of the library failed: its negative status and its message (UTF-8 text).</summary>
public sealed class MorvetilcaneException : Exception
{
    public int Status { get; }
    public string LibraryMessage { get; }

    internal MorvetilcaneException(string operation, int status, string message)
        : base(operation + ": status " + status + (message.Length == 0 ? "" : ": " + message))
    {
        Status = status;
        LibraryMessage = message;
    }
}

/// <summary>
/// SM2, SM3 and SM4 over Native. Keys are the library's hex texts (64 characters private, 128 public: x then y,
/// no 04 prefix); signatures r || s (64 bytes); SM2 ciphertexts 04 || C1 || C2 || C3.
/// </summary>
public static class Mvt
{
    public static string Version() => Utf8(Native.mvt_version());

    public static byte[] Sm3(byte[] data)
    {
        byte[] ctx = new byte[Native.SM3_CONTEXT_LEN], digest = new byte[Native.MVT_SM3_DIGEST_LEN];
        Native.mvt_sm3_starts(ctx);
        Native.mvt_sm3_update(ctx, data, data.Length);
        Native.mvt_sm3_finish(ctx, digest);
        return digest;
    }

    /// <summary>The SM3 digests of many messages in one call (mvt_sm3_batch), each as Sm3 gives it.</summary>
    public static byte[][] Sm3Batch(byte[][] messages)
    {
        var handles = new GCHandle[messages.Length];
        var ptrs = new IntPtr[messages.Length];
        var lens = new UIntPtr[messages.Length];
        var digests = new byte[Math.Max(1, messages.Length) * Native.MVT_SM3_DIGEST_LEN];
        try
        {
            for (int i = 0; i < messages.Length; ++i)
            {
                handles[i] = GCHandle.Alloc(messages[i], GCHandleType.Pinned);
                ptrs[i] = handles[i].AddrOfPinnedObject();
                lens[i] = (UIntPtr)messages[i].Length;
            }
            Check("mvt_sm3_batch", Native.mvt_sm3_batch(messages.Length, ptrs, lens, digests));
        }
        finally
        {
            foreach (var h in handles)
                if (h.IsAllocated) h.Free();
        }
        var result = new byte[messages.Length][];
        for (int i = 0; i < messages.Length; ++i)
        {
            result[i] = new byte[Native.MVT_SM3_DIGEST_LEN];
            Array.Copy(digests, i * Native.MVT_SM3_DIGEST_LEN, result[i], 0, Native.MVT_SM3_DIGEST_LEN);
        }
        return result;
    }

    public static byte[] HmacSm3(byte[] key, byte[] data)
    {
        var mac = new byte[Native.MVT_SM3_DIGEST_LEN];
        Native.mvt_sm3_hmac(key, key.Length, data, data.Length, mac);
        return mac;
    }

    /// <summary>SM4 with PKCS #7 padding: ECB when iv is null, else CBC (16-byte key and IV).</summary>
    public static byte[] Sm4Encrypt(byte[] key, byte[] iv, byte[] data)
    {
        CheckLength(data.Length, int.MaxValue - Native.MVT_SM4_BLOCK_LEN, "data");
        var output = new byte[data.Length / Native.MVT_SM4_BLOCK_LEN * Native.MVT_SM4_BLOCK_LEN + Native.MVT_SM4_BLOCK_LEN];
        int n = iv == null ? Native.ZelvoSM4_crypt_ecb(Sm4Key(key), 1, data.Length, data, output)
                           : Native.ZelvoSM4_crypt_cbc(Sm4Key(key), 1, data.Length, Sm4Key(iv), data, output);
        return Prefix(output, Check("ZelvoSM4_crypt", n));
    }

    public static byte[] Sm4Decrypt(byte[] key, byte[] iv, byte[] data)
    {
        CheckLength(data.Length, int.MaxValue - 1, "data");
        var output = new byte[data.Length + 1];
        int n = iv == null ? Native.ZelvoSM4_crypt_ecb(Sm4Key(key), 0, data.Length, data, output)
                           : Native.ZelvoSM4_crypt_cbc(Sm4Key(key), 0, data.Length, Sm4Key(iv), data, output);
        return Prefix(output, Check("ZelvoSM4_crypt", n));
    }

    /// <summary>A new key pair: (private-key text, public-key text), upper-case hex.</summary>
    public static (string Private, string Public) GenerateKeyPair()
    {
        byte[] pub = new byte[Native.MVT_SM2_PUB_TEXT_LEN + 1], prv = new byte[Native.MVT_SM2_PRV_TEXT_LEN + 1];
        Check("mvt_sm2_keygen", Native.mvt_sm2_keygen(pub, prv));
        var pair = (Encoding.ASCII.GetString(prv, 0, Native.MVT_SM2_PRV_TEXT_LEN),
                    Encoding.ASCII.GetString(pub, 0, Native.MVT_SM2_PUB_TEXT_LEN));
        Array.Clear(prv, 0, prv.Length);
        return pair;
    }

    /// <summary>The SubjectPublicKeyInfo as PEM ("PUBLIC KEY"), as OpenSSL writes it.</summary>
    public static string PublicKeyPem(string pubHex)
    {
        var output = new byte[Native.MVT_SPKI_PEM_LEN];
        int n = Check("mvt_public_key_export", Native.mvt_public_key_export(Text(pubHex), Native.MVT_FORM_PEM, output, output.Length));
        return Encoding.ASCII.GetString(output, 0, n);
    }

    /// <summary>The PKCS #8 PrivateKeyInfo as PEM ("PRIVATE KEY"); the caller keeps it secret.</summary>
    public static string PrivateKeyPem(string prvHex)
    {
        var output = new byte[Native.MVT_PKCS8_PEM_LEN];
        int n = Check("mvt_private_key_export", Native.mvt_private_key_export(Text(prvHex), null, Native.MVT_FORM_PEM, output, output.Length));
        string pem = Encoding.ASCII.GetString(output, 0, n);
        Array.Clear(output, 0, output.Length);
        return pem;
    }

    /// <summary>A PEM or DER key: (private-key text or null, public-key text).</summary>
    public static (string Private, string Public) ImportKey(byte[] data)
    {
        byte[] prv = new byte[Native.MVT_SM2_PRV_TEXT_LEN + 1], pub = new byte[Native.MVT_SM2_PUB_TEXT_LEN + 1];
        int kind = Check("mvt_key_import", Native.mvt_key_import(data, data.Length, prv, pub));
        var pair = (kind == 1 ? Encoding.ASCII.GetString(prv, 0, Native.MVT_SM2_PRV_TEXT_LEN) : null,
                    Encoding.ASCII.GetString(pub, 0, Native.MVT_SM2_PUB_TEXT_LEN));
        Array.Clear(prv, 0, prv.Length);
        return pair;
    }

    public static byte[] SignatureToDer(byte[] rs)
    {
        var output = new byte[Native.MVT_SIGNATURE_DER_MAX];
        return Prefix(output, Check("mvt_signature_to_der", Native.mvt_signature_to_der(rs, rs.Length, output, output.Length)));
    }

    public static byte[] SignatureFromDer(byte[] der)
    {
        var output = new byte[Native.MVT_SM2_SIGNATURE_LEN];
        Check("mvt_signature_from_der", Native.mvt_signature_from_der(der, der.Length, output, output.Length));
        return output;
    }

    /// <summary>04 || C1 || C2 || C3 as the GM/T 0009 DER SEQUENCE { x, y, C3, C2 } (what OpenSSL reads).</summary>
    public static byte[] CiphertextToDer(byte[] ct)
    {
        CheckLength(ct.Length, int.MaxValue - Native.MVT_CIPHERTEXT_DER_EXTRA, "ct");
        var output = new byte[ct.Length + Native.MVT_CIPHERTEXT_DER_EXTRA];
        return Prefix(output, Check("mvt_ciphertext_to_der", Native.mvt_ciphertext_to_der(ct, ct.Length, output, output.Length)));
    }

    public static byte[] CiphertextFromDer(byte[] der)
    {
        CheckLength(der.Length, int.MaxValue - Native.CIPHERTEXT_FROM_DER_EXTRA, "der");
        var output = new byte[der.Length + Native.CIPHERTEXT_FROM_DER_EXTRA];
        return Prefix(output, Check("mvt_ciphertext_from_der", Native.mvt_ciphertext_from_der(der, der.Length, output, output.Length)));
    }

    // --- shared by the classes of the binding ---------------------------------------------------------------

    /// <summary>The result of a call, or the exception for its status and this thread's message.</summary>
    internal static int Check(string operation, int status)
    {
        if (status >= 0) return status;
        throw new MorvetilcaneException(operation, status, Utf8(Native.mvt_last_message()));
    }

    internal static void CheckLength(int n, int limit, string what)
    {
        if (n > limit) throw new ArgumentException(what + " is " + n + " bytes; the library takes at most " + limit);
    }

    internal static byte[] Text(string s) => Encoding.ASCII.GetBytes(s + "\0");

    internal static byte[] Prefix(byte[] b, int n)
    {
        Array.Resize(ref b, n);
        return b;
    }

    private static byte[] Sm4Key(byte[] key)
    {
        if (key.Length != Native.MVT_SM4_BLOCK_LEN) throw new ArgumentException("SM4 keys and IVs are 16 bytes, not " + key.Length);
        return (byte[])key.Clone(); // the CBC IV is updated in place
    }

    private static string Utf8(IntPtr p)
    {
        if (p == IntPtr.Zero) return "";
        int n = 0;
        while (Marshal.ReadByte(p, n) != 0) ++n;
        var bytes = new byte[n];
        Marshal.Copy(p, bytes, 0, n);
        return Encoding.UTF8.GetString(bytes);
    }
}

/// <summary>
/// An SM2 key read, checked and prepared once (mvt_sm2_key_*). Any number of threads may use it at once; Dispose
/// waits for the calls in flight, then wipes and frees it.
/// </summary>
public sealed class Sm2Key : IDisposable
{
    private IntPtr key;
    private readonly ReaderWriterLockSlim inUse = new ReaderWriterLockSlim();

    /// <summary>A key from its hex texts; prvHex null for verification and encryption only.</summary>
    public Sm2Key(string pubHex, string prvHex = null, byte[] userId = null)
    {
        Mvt.Check("mvt_sm2_key_new", Native.mvt_sm2_key_new(out key, prvHex == null ? null : Mvt.Text(prvHex), Mvt.Text(pubHex),
                                                            userId, userId == null ? 0 : userId.Length));
    }

    private int Call(Func<IntPtr, int> fn)
    {
        inUse.EnterReadLock();
        try
        {
            if (key == IntPtr.Zero) throw new ObjectDisposedException(nameof(Sm2Key));
            return fn(key);
        }
        finally
        {
            inUse.ExitReadLock();
        }
    }

    /// <summary>The signature r || s of msg (64 bytes).</summary>
    public byte[] Sign(byte[] msg)
    {
        var sig = new byte[Native.MVT_SM2_SIGNATURE_LEN];
        Mvt.Check("mvt_sm2_key_sign", Call(k => Native.mvt_sm2_key_sign(k, msg, msg.Length, sig)));
        return sig;
    }

    public bool Verify(byte[] msg, byte[] sig)
    {
        if (sig.Length != Native.MVT_SM2_SIGNATURE_LEN) throw new ArgumentException("sig must be 64 bytes, not " + sig.Length);
        int status = Call(k => Native.mvt_sm2_key_verify(k, msg, msg.Length, sig));
        if (status == -1) return false;
        Mvt.Check("mvt_sm2_key_verify", status);
        return true;
    }

    /// <summary>04 || C1 || C2 || C3 of msg (msg.Length + 97 bytes).</summary>
    public byte[] Encrypt(byte[] msg)
    {
        Mvt.CheckLength(msg.Length, int.MaxValue - Native.MVT_SM2_CIPHERTEXT_OVERHEAD, "msg");
        var output = new byte[msg.Length + Native.MVT_SM2_CIPHERTEXT_OVERHEAD];
        Mvt.Check("mvt_sm2_key_encrypt", Call(k => Native.mvt_sm2_key_encrypt(k, msg, msg.Length, output)));
        return output;
    }

    public byte[] Decrypt(byte[] ct)
    {
        var output = new byte[Math.Max(ct.Length - Native.MVT_SM2_CIPHERTEXT_OVERHEAD, 1)];
        return Mvt.Prefix(output, Mvt.Check("mvt_sm2_key_decrypt", Call(k => Native.mvt_sm2_key_decrypt(k, ct, ct.Length, output))));
    }

    public void Dispose()
    {
        inUse.EnterWriteLock();
        try
        {
            if (key != IntPtr.Zero) Native.mvt_sm2_key_free(key);
            key = IntPtr.Zero;
        }
        finally
        {
            inUse.ExitWriteLock();
        }
    }
}
}
