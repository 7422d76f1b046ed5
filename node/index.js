'use strict';
// SM2, SM3 and SM4 from Node.js over the morvetilcane C library, through koffi.
//
// Keys are the library's hex texts: a private key is 64 hex characters, a public key 128 (x then y, no 04
// prefix). Signatures are r || s (64 bytes), SM2 ciphertexts 04 || C1 || C2 || C3; the conversions to the DER
// and PEM forms of OpenSSL and other toolkits are here. Failures throw MorvetilcaneError with the library's
// status and message. The library is the file named by MORVETILCANE_LIBRARY, else libmorvetilcane.so.1
// (morvetilcane_api.dll on Windows) wherever the system loader finds it.
const koffi = require('koffi');

const lib = koffi.load(process.env.MORVETILCANE_LIBRARY ||
                       (process.platform === 'win32' ? 'morvetilcane_api.dll' : 'libmorvetilcane.so.1'));

// The mvt_ names, which no other SM library loaded into the process defines. Byte buffers are passed by
// reference; lengths are C ints (checked below).
const c = {
  version: lib.func('const char *mvt_version(void)'),
  lastMessage: lib.func('const char *mvt_last_message(void)'),
  sm3Starts: lib.func('void mvt_sm3_starts(uint8_t *ctx)'),
  sm3Update: lib.func('void mvt_sm3_update(uint8_t *ctx, const uint8_t *input, int len)'),
  sm3Finish: lib.func('void mvt_sm3_finish(uint8_t *ctx, uint8_t *out)'),
  sm3Hmac: lib.func('void mvt_sm3_hmac(const uint8_t *key, int keyLen, const uint8_t *input, int len, uint8_t *out)'),
  sm4Ecb: lib.func('int ZelvoSM4_crypt_ecb(uint8_t *key, int mode, int len, const uint8_t *input, uint8_t *out)'),
  sm4Cbc: lib.func('int ZelvoSM4_crypt_cbc(uint8_t *key, int mode, int len, uint8_t *iv, const uint8_t *input, uint8_t *out)'),
  keygen: lib.func('int mvt_sm2_keygen(uint8_t *pub, uint8_t *prv)'),
  keyNew: lib.func('int mvt_sm2_key_new(_Out_ void **key, const char *prv, const char *pub, const uint8_t *id, int idLen)'),
  keySign: lib.func('int mvt_sm2_key_sign(void *key, const uint8_t *msg, int len, uint8_t *sig)'),
  keyVerify: lib.func('int mvt_sm2_key_verify(void *key, const uint8_t *msg, int len, const uint8_t *sig)'),
  keyEncrypt: lib.func('int mvt_sm2_key_encrypt(void *key, const uint8_t *msg, int len, uint8_t *out)'),
  keyDecrypt: lib.func('int mvt_sm2_key_decrypt(void *key, const uint8_t *ct, int len, uint8_t *out)'),
  keyFree: lib.func('void mvt_sm2_key_free(void *key)'),
  publicKeyExport: lib.func('int mvt_public_key_export(const char *pub, int form, uint8_t *out, int outLen)'),
  privateKeyExport: lib.func('int mvt_private_key_export(const char *prv, const char *pub, int form, uint8_t *out, int outLen)'),
  keyImport: lib.func('int mvt_key_import(const uint8_t *input, int len, uint8_t *prv, uint8_t *pub)'),
  signatureToDer: lib.func('int mvt_signature_to_der(const uint8_t *rs, int len, uint8_t *out, int outLen)'),
  signatureFromDer: lib.func('int mvt_signature_from_der(const uint8_t *der, int len, uint8_t *out, int outLen)'),
  ciphertextToDer: lib.func('int mvt_ciphertext_to_der(const uint8_t *ct, int len, uint8_t *out, int outLen)'),
  ciphertextFromDer: lib.func('int mvt_ciphertext_from_der(const uint8_t *der, int len, uint8_t *out, int outLen)'),
};

const INT_MAX = 2 ** 31 - 1;
const SM3_CONTEXT_SIZE = 232; // sizeof(sm3_context)
// The sizes of morvetilcane.h, under its names (scripts/sizes_match.py checks them against the header).
const MVT_SM2_PRV_TEXT_LEN = 64;
const MVT_SM2_PUB_TEXT_LEN = 128;
const MVT_SM2_SIGNATURE_LEN = 64;
const MVT_SM2_CIPHERTEXT_OVERHEAD = 97;
const MVT_SM4_BLOCK_LEN = 16;
const MVT_SM3_DIGEST_LEN = 32;
const MVT_FORM_PEM = 1;
const MVT_SPKI_PEM_LEN = 179;
const MVT_PKCS8_PEM_LEN = 242;
const MVT_SIGNATURE_DER_MAX = 72;
const MVT_CIPHERTEXT_DER_EXTRA = 19; // MVT_CIPHERTEXT_DER_MAX(n) is n + 19
const CIPHERTEXT_FROM_DER_EXTRA = 53; // mvt_ciphertext_from_der: der_len + 53 bytes always suffice

/** A failed call of the library: its negative status and its message (UTF-8 text). */
class MorvetilcaneError extends Error {
  constructor(operation, status, message) {
    super(`${operation}: status ${status}${message ? ': ' + message : ''}`);
    this.name = 'MorvetilcaneError';
    this.status = status;
    this.libraryMessage = message;
  }
}

function check(operation, status) {
  if (status >= 0) return status;
  throw new MorvetilcaneError(operation, status, c.lastMessage() || '');
}

function bytes(value, what, limit = INT_MAX) {
  if (!(value instanceof Uint8Array)) throw new TypeError(`${what} must be a Buffer or Uint8Array`);
  if (value.length > limit) throw new RangeError(`${what} is ${value.length} bytes; the library takes at most ${limit}`);
  return value;
}

function sm4Key(value, what) {
  bytes(value, what);
  if (value.length !== MVT_SM4_BLOCK_LEN) throw new RangeError(`${what} must be 16 bytes, not ${value.length}`);
  return Buffer.from(value); // a copy: the CBC IV is updated in place
}

/** The library's version ("major.minor.patch"). */
function version() {
  return c.version();
}

/** The 32-byte SM3 digest of data. */
function sm3(data) {
  bytes(data, 'data', Infinity);
  const ctx = Buffer.alloc(SM3_CONTEXT_SIZE);
  const out = Buffer.alloc(MVT_SM3_DIGEST_LEN);
  c.sm3Starts(ctx);
  for (let i = 0; i < data.length; i += 1 << 30) {
    const piece = data.subarray(i, i + (1 << 30));
    c.sm3Update(ctx, piece, piece.length);
  }
  c.sm3Finish(ctx, out);
  return out;
}

/** The 32-byte HMAC-SM3 of data under key. */
function hmacSm3(key, data) {
  bytes(key, 'key');
  bytes(data, 'data');
  const out = Buffer.alloc(MVT_SM3_DIGEST_LEN);
  c.sm3Hmac(key, key.length, data, data.length, out);
  return out;
}

/** SM4 with PKCS #7 padding: ECB, or CBC when an IV is given (16-byte key and IV). */
function sm4Encrypt(key, data, iv) {
  bytes(data, 'data', INT_MAX - MVT_SM4_BLOCK_LEN);
  const out = Buffer.alloc(Math.floor(data.length / MVT_SM4_BLOCK_LEN) * MVT_SM4_BLOCK_LEN + MVT_SM4_BLOCK_LEN);
  const n = iv === undefined ? c.sm4Ecb(sm4Key(key, 'key'), 1, data.length, data, out)
                             : c.sm4Cbc(sm4Key(key, 'key'), 1, data.length, sm4Key(iv, 'iv'), data, out);
  return out.subarray(0, check('ZelvoSM4_crypt', n));
}

/** Reverses sm4Encrypt; a wrong key shows only when the padding happens not to fit. */
function sm4Decrypt(key, data, iv) {
  bytes(data, 'data', INT_MAX - 1);
  const out = Buffer.alloc(data.length + 1);
  const n = iv === undefined ? c.sm4Ecb(sm4Key(key, 'key'), 0, data.length, data, out)
                             : c.sm4Cbc(sm4Key(key, 'key'), 0, data.length, sm4Key(iv, 'iv'), data, out);
  return out.subarray(0, check('ZelvoSM4_crypt', n));
}

/** A new key pair: { privateKey, publicKey }, upper-case hex texts. */
function generateKeyPair() {
  const pub = Buffer.alloc(MVT_SM2_PUB_TEXT_LEN + 1);
  const prv = Buffer.alloc(MVT_SM2_PRV_TEXT_LEN + 1);
  check('mvt_sm2_keygen', c.keygen(pub, prv));
  const pair = { privateKey: prv.toString('ascii', 0, MVT_SM2_PRV_TEXT_LEN),
                 publicKey: pub.toString('ascii', 0, MVT_SM2_PUB_TEXT_LEN) };
  prv.fill(0);
  return pair;
}

// A key the program forgot to close is wiped and freed when it is collected.
const unclosed = new FinalizationRegistry((key) => c.keyFree(key));

/**
 * An SM2 key read, checked and prepared once (mvt_sm2_key_*): sign, verify, encrypt, decrypt. close() wipes
 * and frees it.
 */
class Sm2Key {
  constructor(publicKey, privateKey = null, userId = null) {
    const out = [null];
    const id = userId === null ? null : bytes(userId, 'userId');
    check('mvt_sm2_key_new', c.keyNew(out, privateKey, publicKey, id, id === null ? 0 : id.length));
    this.key = out[0];
    unclosed.register(this, this.key, this);
  }

  handle() {
    if (this.key === null) throw new Error('the key is closed');
    return this.key;
  }

  /** The signature r || s of msg (64 bytes). */
  sign(msg) {
    bytes(msg, 'msg');
    const sig = Buffer.alloc(MVT_SM2_SIGNATURE_LEN);
    check('mvt_sm2_key_sign', c.keySign(this.handle(), msg, msg.length, sig));
    return sig;
  }

  /** Whether sig (r || s) is the key's signature of msg. */
  verify(msg, sig) {
    bytes(msg, 'msg');
    if (bytes(sig, 'sig').length !== MVT_SM2_SIGNATURE_LEN) throw new RangeError(`sig must be 64 bytes, not ${sig.length}`);
    const status = c.keyVerify(this.handle(), msg, msg.length, sig);
    if (status === -1) return false;
    check('mvt_sm2_key_verify', status);
    return true;
  }

  /** 04 || C1 || C2 || C3 of msg (msg.length + 97 bytes). */
  encrypt(msg) {
    bytes(msg, 'msg', INT_MAX - MVT_SM2_CIPHERTEXT_OVERHEAD);
    const out = Buffer.alloc(msg.length + MVT_SM2_CIPHERTEXT_OVERHEAD);
    check('mvt_sm2_key_encrypt', c.keyEncrypt(this.handle(), msg, msg.length, out));
    return out;
  }

  /** The plaintext of 04 || C1 || C2 || C3. */
  decrypt(ct) {
    bytes(ct, 'ct');
    const out = Buffer.alloc(Math.max(ct.length - MVT_SM2_CIPHERTEXT_OVERHEAD, 1));
    return out.subarray(0, check('mvt_sm2_key_decrypt', c.keyDecrypt(this.handle(), ct, ct.length, out)));
  }

  close() {
    if (this.key !== null) {
      unclosed.unregister(this);
      c.keyFree(this.key);
    }
    this.key = null;
  }
}

/** The SubjectPublicKeyInfo of the public key as PEM ("PUBLIC KEY"), as OpenSSL writes it. */
function publicKeyPem(publicKey) {
  const out = Buffer.alloc(MVT_SPKI_PEM_LEN);
  return out.toString('ascii', 0, check('mvt_public_key_export', c.publicKeyExport(publicKey, MVT_FORM_PEM, out, out.length)));
}

/** The PKCS #8 PrivateKeyInfo as PEM ("PRIVATE KEY"); keep it secret. */
function privateKeyPem(privateKey) {
  const out = Buffer.alloc(MVT_PKCS8_PEM_LEN);
  const n = check('mvt_private_key_export', c.privateKeyExport(privateKey, null, MVT_FORM_PEM, out, out.length));
  const pem = out.toString('ascii', 0, n);
  out.fill(0);
  return pem;
}

/** A PEM or DER key: { privateKey (null for a public key), publicKey }. */
function importKey(data) {
  const input = typeof data === 'string' ? Buffer.from(data, 'ascii') : bytes(data, 'data');
  const prv = Buffer.alloc(MVT_SM2_PRV_TEXT_LEN + 1);
  const pub = Buffer.alloc(MVT_SM2_PUB_TEXT_LEN + 1);
  const kind = check('mvt_key_import', c.keyImport(input, input.length, prv, pub));
  const key = { privateKey: kind === 1 ? prv.toString('ascii', 0, MVT_SM2_PRV_TEXT_LEN) : null,
                publicKey: pub.toString('ascii', 0, MVT_SM2_PUB_TEXT_LEN) };
  prv.fill(0);
  return key;
}

function convert(operation, fn, input, size, limit = INT_MAX) {
  bytes(input, 'input', limit);
  const out = Buffer.alloc(size);
  return out.subarray(0, check(operation, fn(input, input.length, out, size)));
}

/** r || s as DER: SEQUENCE { INTEGER r, INTEGER s }. */
const signatureToDer = (rs) => convert('mvt_signature_to_der', c.signatureToDer, rs, MVT_SIGNATURE_DER_MAX);
/** The 64 bytes r || s of a DER signature. */
const signatureFromDer = (der) => convert('mvt_signature_from_der', c.signatureFromDer, der, MVT_SM2_SIGNATURE_LEN);
/** 04 || C1 || C2 || C3 as the GM/T 0009 DER SEQUENCE { x, y, C3, C2 } (what OpenSSL reads). */
const ciphertextToDer = (ct) => convert('mvt_ciphertext_to_der', c.ciphertextToDer, ct,
                                         bytes(ct, 'ct', INT_MAX - MVT_CIPHERTEXT_DER_EXTRA).length + MVT_CIPHERTEXT_DER_EXTRA);
/** 04 || C1 || C2 || C3 of a GM/T 0009 DER ciphertext. */
const ciphertextFromDer = (der) => convert('mvt_ciphertext_from_der', c.ciphertextFromDer, der,
                                           bytes(der, 'der', INT_MAX - CIPHERTEXT_FROM_DER_EXTRA).length + CIPHERTEXT_FROM_DER_EXTRA);

module.exports = {
  MorvetilcaneError, Sm2Key, version, sm3, hmacSm3, sm4Encrypt, sm4Decrypt, generateKeyPair, publicKeyPem,
  privateKeyPem, importKey, signatureToDer, signatureFromDer, ciphertextToDer, ciphertextFromDer,
};
