// Package morvetilcane is SM2, SM3 and SM4 from Go over the morvetilcane C library (cgo, pkg-config
// morvetilcane).
//
// Keys are the library's hex texts: a private key is 64 hex characters, a public key 128 (x then y, no 04
// prefix). Signatures are r || s (64 bytes), SM2 ciphertexts 04 || C1 || C2 || C3; the conversions to the DER
// forms of OpenSSL, Bouncy Castle and Go's gmsm are here. Failures are *Error values with the library's status
// and message. Every function may be called from any number of goroutines.
package morvetilcane

// #cgo pkg-config: morvetilcane
// #include "morvetilcane.h"
// static int ciphertext_der_max(int n) { return MVT_CIPHERTEXT_DER_MAX(n); }
import "C"

import (
	"fmt"
	"math"
	"runtime"
	"sync"
	"unsafe"
)

// The header's sizes (cgo reads them from morvetilcane.h).
const (
	prvTextLen  = C.MVT_SM2_PRV_TEXT_LEN
	pubTextLen  = C.MVT_SM2_PUB_TEXT_LEN
	sigLen      = C.MVT_SM2_SIGNATURE_LEN
	overhead    = C.MVT_SM2_CIPHERTEXT_OVERHEAD
	blockLen    = C.MVT_SM4_BLOCK_LEN
	fromDERRoom = 53 // mvt_ciphertext_from_der: der_len + 53 bytes always suffice
)

// Error is a failed call of the library.
type Error struct {
	Op      string // the library function
	Status  int    // its negative status
	Message string // its message (UTF-8, e.g. "验签失败!"), or ""
}

func (e *Error) Error() string {
	if e.Message == "" {
		return fmt.Sprintf("%s: status %d", e.Op, e.Status)
	}
	return fmt.Sprintf("%s: status %d: %s", e.Op, e.Status, e.Message)
}

// call runs fn on one OS thread and reads that thread's message (the library keeps it per thread) when fn
// returns a negative status.
func call(op string, fn func() C.int) (int, error) {
	runtime.LockOSThread()
	defer runtime.UnlockOSThread()
	status := int(fn())
	if status >= 0 {
		return status, nil
	}
	msg := ""
	if p := C.mvt_last_message(); p != nil {
		msg = C.GoString(p)
	}
	return status, &Error{Op: op, Status: status, Message: msg}
}

func ptr(b []byte) *C.uchar {
	if len(b) == 0 {
		return nil
	}
	return (*C.uchar)(unsafe.Pointer(&b[0]))
}

// length is n as a C int, or an error when the library cannot take it.
func length(n, limit int, what string) (C.int, error) {
	if n > limit {
		return 0, fmt.Errorf("morvetilcane: %s is %d bytes; the library takes at most %d", what, n, limit)
	}
	return C.int(n), nil
}

// text is a key text as the library reads it: ASCII with a zero byte.
func text(s string) []byte { return append([]byte(s), 0) }

// Version is the library's version ("major.minor.patch").
func Version() string { return C.GoString(C.mvt_version()) }

// SM3 is the digest of data.
func SM3(data []byte) [C.MVT_SM3_DIGEST_LEN]byte {
	var ctx C.sm3_context
	var out [C.MVT_SM3_DIGEST_LEN]byte
	C.mvt_sm3_starts(&ctx)
	for len(data) > 0 {
		n := len(data)
		if n > 1<<30 {
			n = 1 << 30
		}
		C.mvt_sm3_update(&ctx, ptr(data[:n]), C.int(n))
		data = data[n:]
	}
	C.mvt_sm3_finish(&ctx, (*C.uchar)(&out[0]))
	return out
}

// HMACSM3 is the HMAC-SM3 of data under key.
func HMACSM3(key, data []byte) ([C.MVT_SM3_DIGEST_LEN]byte, error) {
	var out [C.MVT_SM3_DIGEST_LEN]byte
	kl, err := length(len(key), math.MaxInt32, "key")
	if err != nil {
		return out, err
	}
	dl, err := length(len(data), math.MaxInt32, "data")
	if err != nil {
		return out, err
	}
	C.mvt_sm3_hmac(ptr(key), kl, ptr(data), dl, (*C.uchar)(&out[0]))
	return out, nil
}

func sm4(op string, key, iv, data []byte, encrypt bool) ([]byte, error) {
	if len(key) != blockLen || (iv != nil && len(iv) != blockLen) {
		return nil, fmt.Errorf("morvetilcane: SM4 keys and IVs are 16 bytes")
	}
	n, err := length(len(data), math.MaxInt32-blockLen, "data")
	if err != nil {
		return nil, err
	}
	mode, out := C.int(0), make([]byte, len(data)+1)
	if encrypt {
		mode, out = 1, make([]byte, len(data)/blockLen*blockLen+blockLen)
	}
	k := append([]byte(nil), key...)
	v := append([]byte(nil), iv...) // the CBC IV is updated in place
	r, err := call(op, func() C.int {
		if iv == nil {
			return C.ZelvoSM4_crypt_ecb(ptr(k), mode, n, ptr(data), ptr(out))
		}
		return C.ZelvoSM4_crypt_cbc(ptr(k), mode, n, ptr(v), ptr(data), ptr(out))
	})
	if err != nil {
		return nil, err
	}
	return out[:r], nil
}

// SM4Encrypt is SM4 with PKCS #7 padding: ECB when iv is nil, else CBC (16-byte key and IV).
func SM4Encrypt(key, iv, data []byte) ([]byte, error) {
	return sm4("ZelvoSM4_crypt", key, iv, data, true)
}

// SM4Decrypt reverses SM4Encrypt; a wrong key shows only when the padding happens not to fit.
func SM4Decrypt(key, iv, data []byte) ([]byte, error) {
	return sm4("ZelvoSM4_crypt", key, iv, data, false)
}

// GenerateKeyPair makes a new key pair: the private-key and public-key texts, upper-case hex.
func GenerateKeyPair() (prv, pub string, err error) {
	p, q := make([]byte, prvTextLen+1), make([]byte, pubTextLen+1)
	defer wipe(p)
	if _, err = call("mvt_sm2_keygen", func() C.int { return C.mvt_sm2_keygen(ptr(q), ptr(p)) }); err != nil {
		return "", "", err
	}
	return string(p[:prvTextLen]), string(q[:pubTextLen]), nil
}

func wipe(b []byte) {
	for i := range b {
		b[i] = 0
	}
}

// Key is an SM2 key read, checked and prepared once (mvt_sm2_key_*). Any number of goroutines may use one key
// at once; Close waits for the calls in flight.
type Key struct {
	mu sync.RWMutex
	k  *C.mvt_sm2_key
}

// NewKey reads a key from its hex texts; prv may be "" (verify and encrypt only), userID nil for the default.
func NewKey(pub, prv string, userID []byte) (*Key, error) {
	key := &Key{}
	var p []byte
	if prv != "" {
		p = text(prv)
		defer wipe(p)
	}
	q := text(pub)
	_, err := call("mvt_sm2_key_new", func() C.int {
		return C.mvt_sm2_key_new(&key.k, ptr(p), ptr(q), ptr(userID), C.int(len(userID)))
	})
	if err != nil {
		return nil, err
	}
	runtime.SetFinalizer(key, (*Key).Close)
	return key, nil
}

func (key *Key) use(op string, fn func(k *C.mvt_sm2_key) C.int) (int, error) {
	key.mu.RLock()
	defer key.mu.RUnlock()
	if key.k == nil {
		return 0, fmt.Errorf("morvetilcane: %s on a closed key", op)
	}
	return call(op, func() C.int { return fn(key.k) })
}

// Sign is the signature r || s of msg (64 bytes).
func (key *Key) Sign(msg []byte) ([]byte, error) {
	n, err := length(len(msg), math.MaxInt32, "msg")
	if err != nil {
		return nil, err
	}
	sig := make([]byte, sigLen)
	if _, err := key.use("mvt_sm2_key_sign", func(k *C.mvt_sm2_key) C.int { return C.mvt_sm2_key_sign(k, ptr(msg), n, ptr(sig)) }); err != nil {
		return nil, err
	}
	return sig, nil
}

// Verify tells whether sig (r || s) is the key's signature of msg.
func (key *Key) Verify(msg, sig []byte) (bool, error) {
	if len(sig) != sigLen {
		return false, fmt.Errorf("morvetilcane: sig must be 64 bytes, not %d", len(sig))
	}
	n, err := length(len(msg), math.MaxInt32, "msg")
	if err != nil {
		return false, err
	}
	_, err = key.use("mvt_sm2_key_verify", func(k *C.mvt_sm2_key) C.int { return C.mvt_sm2_key_verify(k, ptr(msg), n, ptr(sig)) })
	if e, ok := err.(*Error); ok && e.Status == -1 {
		return false, nil
	}
	return err == nil, err
}

// Encrypt is 04 || C1 || C2 || C3 of msg to the key (len(msg) + 97 bytes).
func (key *Key) Encrypt(msg []byte) ([]byte, error) {
	n, err := length(len(msg), math.MaxInt32-overhead, "msg")
	if err != nil {
		return nil, err
	}
	out := make([]byte, len(msg)+overhead)
	if _, err := key.use("mvt_sm2_key_encrypt", func(k *C.mvt_sm2_key) C.int { return C.mvt_sm2_key_encrypt(k, ptr(msg), n, ptr(out)) }); err != nil {
		return nil, err
	}
	return out, nil
}

// Decrypt is the plaintext of 04 || C1 || C2 || C3.
func (key *Key) Decrypt(ct []byte) ([]byte, error) {
	n, err := length(len(ct), math.MaxInt32, "ct")
	if err != nil {
		return nil, err
	}
	out := make([]byte, len(ct)+1)
	r, err := key.use("mvt_sm2_key_decrypt", func(k *C.mvt_sm2_key) C.int { return C.mvt_sm2_key_decrypt(k, ptr(ct), n, ptr(out)) })
	if err != nil {
		return nil, err
	}
	return out[:r], nil
}

// Close wipes and frees the key once the calls in flight are done; later calls fail.
func (key *Key) Close() {
	key.mu.Lock()
	defer key.mu.Unlock()
	if key.k != nil {
		C.mvt_sm2_key_free(key.k)
		key.k = nil
	}
}

// convert runs one of the forms' conversions into a buffer of size bytes.
func convert(op string, in []byte, size, limit int, fn func(in *C.uchar, n C.int, out *C.uchar, outLen C.int) C.int) ([]byte, error) {
	n, err := length(len(in), limit, "input")
	if err != nil {
		return nil, err
	}
	out := make([]byte, size)
	r, err := call(op, func() C.int { return fn(ptr(in), n, ptr(out), C.int(size)) })
	if err != nil {
		return nil, err
	}
	return out[:r], nil
}

// PublicKeyPEM is the SubjectPublicKeyInfo of pub as PEM ("PUBLIC KEY"), as OpenSSL writes it.
func PublicKeyPEM(pub string) (string, error) {
	out, err := convert("mvt_public_key_export", text(pub), C.MVT_SPKI_PEM_LEN, math.MaxInt32,
		func(in *C.uchar, _ C.int, out *C.uchar, outLen C.int) C.int {
			return C.mvt_public_key_export(in, C.MVT_FORM_PEM, out, outLen)
		})
	return string(out), err
}

// PrivateKeyPEM is the PKCS #8 PrivateKeyInfo of prv as PEM ("PRIVATE KEY"); keep it secret.
func PrivateKeyPEM(prv string) (string, error) {
	p := text(prv)
	defer wipe(p)
	out, err := convert("mvt_private_key_export", p, C.MVT_PKCS8_PEM_LEN, math.MaxInt32,
		func(in *C.uchar, _ C.int, out *C.uchar, outLen C.int) C.int {
			return C.mvt_private_key_export(in, nil, C.MVT_FORM_PEM, out, outLen)
		})
	defer wipe(out)
	return string(out), err
}

// ImportKey reads a PEM or DER key: the private-key text ("" for a public key) and the public-key text.
func ImportKey(data []byte) (prv, pub string, err error) {
	n, err := length(len(data), math.MaxInt32, "data")
	if err != nil {
		return "", "", err
	}
	p, q := make([]byte, prvTextLen+1), make([]byte, pubTextLen+1)
	defer wipe(p)
	kind, err := call("mvt_key_import", func() C.int { return C.mvt_key_import(ptr(data), n, ptr(p), ptr(q)) })
	if err != nil {
		return "", "", err
	}
	if kind == 1 {
		prv = string(p[:prvTextLen])
	}
	return prv, string(q[:pubTextLen]), nil
}

// SignatureToDER is r || s as DER: SEQUENCE { INTEGER r, INTEGER s }.
func SignatureToDER(rs []byte) ([]byte, error) {
	return convert("mvt_signature_to_der", rs, C.MVT_SIGNATURE_DER_MAX, math.MaxInt32,
		func(in *C.uchar, n C.int, out *C.uchar, l C.int) C.int { return C.mvt_signature_to_der(in, n, out, l) })
}

// SignatureFromDER is the 64 bytes r || s of a DER signature.
func SignatureFromDER(der []byte) ([]byte, error) {
	return convert("mvt_signature_from_der", der, sigLen, math.MaxInt32,
		func(in *C.uchar, n C.int, out *C.uchar, l C.int) C.int {
			return C.mvt_signature_from_der(in, n, out, l)
		})
}

// CiphertextToDER is 04 || C1 || C2 || C3 as the GM/T 0009 DER SEQUENCE { x, y, C3, C2 } (what OpenSSL reads).
func CiphertextToDER(ct []byte) ([]byte, error) {
	room := int(C.ciphertext_der_max(0))
	if len(ct) > math.MaxInt32-room {
		return nil, fmt.Errorf("morvetilcane: ct is %d bytes; the library takes at most %d", len(ct), math.MaxInt32-room)
	}
	return convert("mvt_ciphertext_to_der", ct, int(C.ciphertext_der_max(C.int(len(ct)))), math.MaxInt32-room,
		func(in *C.uchar, n C.int, out *C.uchar, l C.int) C.int { return C.mvt_ciphertext_to_der(in, n, out, l) })
}

// CiphertextFromDER is 04 || C1 || C2 || C3 of a GM/T 0009 DER ciphertext.
func CiphertextFromDER(der []byte) ([]byte, error) {
	return convert("mvt_ciphertext_from_der", der, len(der)+fromDERRoom, math.MaxInt32-fromDERRoom,
		func(in *C.uchar, n C.int, out *C.uchar, l C.int) C.int {
			return C.mvt_ciphertext_from_der(in, n, out, l)
		})
}
