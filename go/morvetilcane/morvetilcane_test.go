package morvetilcane

import (
	"bytes"
	"encoding/hex"
	"errors"
	"os"
	"os/exec"
	"path/filepath"
	"regexp"
	"strings"
	"sync"
	"testing"
)

func mustHex(t *testing.T, s string) []byte {
	b, err := hex.DecodeString(s)
	if err != nil {
		t.Fatal(err)
	}
	return b
}

func TestKnownAnswers(t *testing.T) {
	if !regexp.MustCompile(`^\d+\.\d+\.\d+$`).MatchString(Version()) {
		t.Errorf("Version() = %q", Version())
	}
	if d := SM3([]byte("abc")); hex.EncodeToString(d[:]) != "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0" {
		t.Errorf("SM3(abc) = %x", d)
	}
	// openssl dgst -sm3 -hmac key
	if m, _ := HMACSM3([]byte("key"), []byte("abc")); hex.EncodeToString(m[:]) != "28e63256e7c5a087b1f073265dc53092163f7b82729735d06f28f10af9d52393" {
		t.Errorf("HMAC-SM3 = %x", m)
	}
	key := mustHex(t, "0123456789abcdeffedcba9876543210")
	ct, err := SM4Encrypt(key, nil, key)
	if err != nil || len(ct) != 32 || hex.EncodeToString(ct[:16]) != "681edf34d206965e86b3e94f536e4246" {
		t.Fatalf("SM4: %x, %v", ct, err)
	}
	if back, err := SM4Decrypt(key, nil, ct); err != nil || !bytes.Equal(back, key) {
		t.Errorf("SM4-ECB round trip: %x, %v", back, err)
	}
	iv := make([]byte, 16)
	cbc, _ := SM4Encrypt(key, iv, []byte("cbc text"))
	if back, err := SM4Decrypt(key, iv, cbc); err != nil || string(back) != "cbc text" {
		t.Errorf("SM4-CBC round trip: %q, %v", back, err)
	}
}

func newPair(t *testing.T) (string, string, *Key) {
	prv, pub, err := GenerateKeyPair()
	if err != nil {
		t.Fatal(err)
	}
	key, err := NewKey(pub, prv, nil)
	if err != nil {
		t.Fatal(err)
	}
	t.Cleanup(key.Close)
	return prv, pub, key
}

func TestRoundTrips(t *testing.T) {
	prv, pub, key := newPair(t)
	msg := []byte("signed and encrypted from Go")
	sig, err := key.Sign(msg)
	if err != nil {
		t.Fatal(err)
	}
	if ok, err := key.Verify(msg, sig); !ok || err != nil {
		t.Errorf("Verify = %v, %v", ok, err)
	}
	if ok, err := key.Verify([]byte("other"), sig); ok || err != nil {
		t.Errorf("another message: Verify = %v, %v", ok, err)
	}
	ct, err := key.Encrypt(msg)
	if err != nil || len(ct) != len(msg)+97 {
		t.Fatalf("Encrypt: %d bytes, %v", len(ct), err)
	}
	if back, err := key.Decrypt(ct); err != nil || !bytes.Equal(back, msg) {
		t.Errorf("Decrypt: %q, %v", back, err)
	}
	der, _ := SignatureToDER(sig)
	if back, err := SignatureFromDER(der); err != nil || !bytes.Equal(back, sig) {
		t.Errorf("DER signature round trip: %v", err)
	}
	cder, _ := CiphertextToDER(ct)
	if back, err := CiphertextFromDER(cder); err != nil || !bytes.Equal(back, ct) {
		t.Errorf("DER ciphertext round trip: %v", err)
	}
	pem, _ := PrivateKeyPEM(prv)
	if p, q, err := ImportKey([]byte(pem)); err != nil || p != prv || q != pub {
		t.Errorf("PKCS #8 round trip: %v", err)
	}
	spki, _ := PublicKeyPEM(pub)
	if p, q, err := ImportKey([]byte(spki)); err != nil || p != "" || q != pub {
		t.Errorf("SPKI round trip: %v", err)
	}
}

func TestFailuresCarryStatusAndMessage(t *testing.T) {
	prv, pub, _ := newPair(t)
	_, other, _ := GenerateKeyPair()
	cases := []struct {
		name    string
		run     func() error
		status  int
		message string
	}{
		{"another pair's private key", func() error { _, err := NewKey(other, prv, nil); return err }, -3018, "私钥与公钥不匹配!"},
		{"a user ID over 8191 bytes", func() error { _, err := NewKey(pub, prv, make([]byte, 8192)); return err }, -3009, "签名参数传入错误，userid长度不为16个字符!"},
		{"no private key", func() error {
			k, _ := NewKey(pub, "", nil)
			defer k.Close()
			_, err := k.Decrypt(make([]byte, 120))
			return err
		}, -3003, "私钥参数传入错误，不能为NULL!"},
		{"an empty DER sequence", func() error { _, err := SignatureFromDER([]byte{0x30, 0}); return err }, -3104, "DER结构不正确!"},
	}
	for _, c := range cases {
		var e *Error
		if err := c.run(); !errors.As(err, &e) || e.Status != c.status || e.Message != c.message {
			t.Errorf("%s: %v", c.name, err)
		}
	}
	closed, _ := NewKey(pub, prv, nil)
	closed.Close()
	if _, err := closed.Sign([]byte("m")); err == nil {
		t.Error("a closed key signed")
	}
}

// Goroutines on one key, each failing now and then: every failure carries its own message.
func TestGoroutinesShareAKey(t *testing.T) {
	_, pub, key := newPair(t)
	verifier, _ := NewKey(pub, "", nil)
	defer verifier.Close()
	var wg sync.WaitGroup
	errs := make(chan error, 64)
	for g := 0; g < 8; g++ {
		wg.Add(1)
		go func() {
			defer wg.Done()
			for i := 0; i < 25; i++ {
				msg := []byte(strings.Repeat("m", i+1))
				sig, err := key.Sign(msg)
				if ok, _ := verifier.Verify(msg, sig); err != nil || !ok {
					errs <- err
				}
				var e *Error
				if _, err := verifier.Decrypt(make([]byte, 120)); !errors.As(err, &e) || e.Message != "私钥参数传入错误，不能为NULL!" {
					errs <- err
				}
			}
		}()
	}
	wg.Wait()
	close(errs)
	for err := range errs {
		t.Errorf("from a goroutine: %v", err)
	}
}

func TestOpenSSLVerifiesOurSignature(t *testing.T) {
	if _, err := exec.LookPath("openssl"); err != nil {
		t.Skip("no openssl command")
	}
	_, pub, key := newPair(t)
	dir := t.TempDir()
	msg := []byte("verified by openssl")
	sig, _ := key.Sign(msg)
	der, _ := SignatureToDER(sig)
	pem, _ := PublicKeyPEM(pub)
	files := map[string][]byte{"pub.pem": []byte(pem), "msg": msg, "sig.der": der}
	for name, data := range files {
		if err := os.WriteFile(filepath.Join(dir, name), data, 0o600); err != nil {
			t.Fatal(err)
		}
	}
	out, err := exec.Command("openssl", "pkeyutl", "-verify", "-pubin", "-inkey", filepath.Join(dir, "pub.pem"), "-rawin",
		"-digest", "sm3", "-in", filepath.Join(dir, "msg"), "-sigfile", filepath.Join(dir, "sig.der"),
		"-pkeyopt", "distid:1234567812345678").CombinedOutput()
	if err != nil || !strings.Contains(string(out), "Signature Verified Successfully") {
		t.Errorf("openssl: %v: %s", err, out)
	}
}
