'use strict';
// The Node binding's tests (node --test): known answers, round trips, failures with their statuses and
// messages, and the openssl command line verifying our signature.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');
const mvt = require('..');

test('known answers', () => {
  assert.match(mvt.version(), /^\d+\.\d+\.\d+$/);
  assert.equal(mvt.sm3(Buffer.from('abc')).toString('hex'), '66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0');
  // openssl dgst -sm3 -hmac key
  assert.equal(mvt.hmacSm3(Buffer.from('key'), Buffer.from('abc')).toString('hex'),
               '28e63256e7c5a087b1f073265dc53092163f7b82729735d06f28f10af9d52393');
  const key = Buffer.from('0123456789abcdeffedcba9876543210', 'hex');
  const ct = mvt.sm4Encrypt(key, key);
  assert.equal(ct.length, 32);
  assert.equal(ct.subarray(0, 16).toString('hex'), '681edf34d206965e86b3e94f536e4246');
  assert.deepEqual(mvt.sm4Decrypt(key, ct), key);
  const iv = Buffer.alloc(16);
  assert.equal(mvt.sm4Decrypt(key, mvt.sm4Encrypt(key, Buffer.from('cbc text'), iv), iv).toString(), 'cbc text');
});

test('sign, verify, encrypt, decrypt and the DER forms', () => {
  const { privateKey, publicKey } = mvt.generateKeyPair();
  const key = new mvt.Sm2Key(publicKey, privateKey);
  const msg = Buffer.from('signed and encrypted from Node');
  const sig = key.sign(msg);
  assert.equal(sig.length, 64);
  assert.ok(key.verify(msg, sig));
  assert.ok(!key.verify(Buffer.from('other'), sig));
  const ct = key.encrypt(msg);
  assert.equal(ct.length, msg.length + 97);
  assert.deepEqual(key.decrypt(ct), msg);
  assert.deepEqual(mvt.signatureFromDer(mvt.signatureToDer(sig)), sig);
  assert.deepEqual(mvt.ciphertextFromDer(mvt.ciphertextToDer(ct)), ct);
  assert.deepEqual(mvt.importKey(mvt.privateKeyPem(privateKey)), { privateKey, publicKey });
  assert.deepEqual(mvt.importKey(mvt.publicKeyPem(publicKey)), { privateKey: null, publicKey });
  key.close();
  assert.throws(() => key.sign(msg), /closed/);
});

test('failures carry the status and the message', () => {
  const { privateKey, publicKey } = mvt.generateKeyPair();
  const cases = [
    [() => new mvt.Sm2Key(mvt.generateKeyPair().publicKey, privateKey), -3018, '私钥与公钥不匹配!'],
    [() => new mvt.Sm2Key(publicKey, privateKey, Buffer.alloc(8192)), -3009, '签名参数传入错误，userid长度不为16个字符!'],
    [() => new mvt.Sm2Key(publicKey).decrypt(Buffer.alloc(120)), -3003, '私钥参数传入错误，不能为NULL!'],
    [() => mvt.signatureFromDer(Buffer.from([0x30, 0])), -3104, 'DER结构不正确!'],
  ];
  for (const [run, status, message] of cases) {
    assert.throws(run, (e) => e instanceof mvt.MorvetilcaneError && e.status === status && e.libraryMessage === message);
  }
  assert.throws(() => mvt.sm3('abc'), TypeError);
});

test('openssl verifies our signature', () => {
  const { privateKey, publicKey } = mvt.generateKeyPair();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morvetilcane-node-'));
  try {
    const msg = Buffer.from('verified by openssl');
    const key = new mvt.Sm2Key(publicKey, privateKey);
    fs.writeFileSync(path.join(dir, 'pub.pem'), mvt.publicKeyPem(publicKey));
    fs.writeFileSync(path.join(dir, 'msg'), msg);
    fs.writeFileSync(path.join(dir, 'sig.der'), mvt.signatureToDer(key.sign(msg)));
    key.close();
    const out = execFileSync('openssl', ['pkeyutl', '-verify', '-pubin', '-inkey', path.join(dir, 'pub.pem'), '-rawin',
                                          '-digest', 'sm3', '-in', path.join(dir, 'msg'), '-sigfile',
                                          path.join(dir, 'sig.der'), '-pkeyopt', 'distid:1234567812345678']);
    assert.match(out.toString(), /Signature Verified Successfully/);
  } finally {
    fs.rmSync(dir, { recursive: true });
  }
});
