(* morvetilcane for Delphi and Free Pascal: the library's whole C API
  (include/morvetilcane.h), one external declaration per function, and a
  small typed layer over it (TBytes in and out, exceptions with the library's
  status and message).

  The library is morvetilcane_api.dll on Windows, the DLL with the whole API
  by name (plain C calls, cdecl; the two envelope functions are standard call
  on Win32, as the header declares), and libmorvetilcane.so elsewhere. The
  two-export morvetilcane.dll has its own declarations, by ordinal, in
  docs/windows.md. The generic names of the header (sm3_update, kdf, padding,
  ...) are declared by their mvt_ twins, which no other SM library defines.
  The data objects (pubErrmsg, the curve constants) are not declared:
  mvt_last_message gives the message of the calling thread's last failure.

  Free Pascal: fpc -Mdelphi (or {$MODE DELPHI}); Delphi: as it is. *)
unit morvetilcane;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

uses SysUtils;

const
{$IFDEF MSWINDOWS}
  MorvetilcaneLib = 'morvetilcane_api.dll';
{$ELSE}
  MorvetilcaneLib = 'morvetilcane';
{$ENDIF}
  { The sizes of morvetilcane.h, under its names (scripts/sizes_match.py
    checks them against the header). }
  MVT_SM2_PRV_TEXT_LEN = 64;
  MVT_SM2_PUB_TEXT_LEN = 128;
  MVT_SM2_SIGNATURE_LEN = 64;
  MVT_SM2_CIPHERTEXT_OVERHEAD = 97;
  MVT_SM3_DIGEST_LEN = 32;
  MVT_FORM_DER = 0;
  MVT_FORM_PEM = 1;
  MVT_SPKI_PEM_LEN = 179;
  MVT_SIGNATURE_DER_MAX = 72;
  { sizeof(sm3_context) }
  SM3_CONTEXT_SIZE = 232;

{ --- the C API ----------------------------------------------------------- }
function gm_ecb_encrypt_key(pub_key: PByte; plain: PByte; plain_len: Integer; cipher: PByte): Integer; stdcall; external MorvetilcaneLib;
function gm_ecb_decrypt_key(pub_key: PByte; cipher: PByte; cipher_len: Integer; plain: PByte): Integer; stdcall; external MorvetilcaneLib;
function sm4_ecb_encrypt_qz(pub_key: PByte; plain: PByte; plain_len: Integer; cipher: PByte): Integer; cdecl; external MorvetilcaneLib;
function sm4_ecb_decrypt_qz(pub_key: PByte; cipher: PByte; cipher_len: Integer; plain: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm2_key_new(key: PPointer; prv_key_text: PByte; pub_key_text: PByte; userid: PByte; userid_len: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm2_key_sign(key: Pointer; msg: PByte; msg_len: Integer; sig: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm2_key_verify(key: Pointer; msg: PByte; msg_len: Integer; sig: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm2_key_encrypt(key: Pointer; msg: PByte; msg_len: Integer; out_: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm2_key_decrypt(key: Pointer; ct: PByte; ct_len: Integer; out_: PByte): Integer; cdecl; external MorvetilcaneLib;
procedure mvt_sm2_key_free(key: Pointer); cdecl; external MorvetilcaneLib;
function ZelvoSM4_crypt_ecb(key: PByte; mode: Integer; length: Integer; input: PByte; output: PByte): Integer; cdecl; external MorvetilcaneLib;
function ZelvoSM4_crypt_cbc(key: PByte; mode: Integer; length: Integer; iv: PByte; input: PByte; output: PByte): Integer; cdecl; external MorvetilcaneLib;
procedure ZelvoSM3(input: PByte; ilen: Integer; output: PByte); cdecl; external MorvetilcaneLib;
procedure ZelvoSM2KeyGen(wx: PByte; wxlen: PInteger; wy: PByte; wylen: PInteger; privkey: PByte; privkeylen: PInteger); cdecl; external MorvetilcaneLib;
procedure ZelvoSM2Sign(hash: PByte; hashlen: Integer; privkey: PByte; privkeylen: Integer; cr: PByte; rlen: PInteger; cs: PByte; slen: PInteger); cdecl; external MorvetilcaneLib;
function ZelvoSM2Verify(hash: PByte; hashlen: Integer; cr: PByte; rlen: Integer; cs: PByte; slen: Integer; wx: PByte; wxlen: Integer; wy: PByte; wylen: Integer): Integer; cdecl; external MorvetilcaneLib;
function ZelvoSM2Encrypt(msg: PByte; msglen: Integer; wx: PByte; wxlen: Integer; wy: PByte; wylen: Integer; outmsg: PByte): Integer; cdecl; external MorvetilcaneLib;
function ZelvoSM2Decrypt(msg: PByte; msglen: Integer; privkey: PByte; privkeylen: Integer; outmsg: PByte): Integer; cdecl; external MorvetilcaneLib;
procedure ZelvoSM2KeyAgreement_a1_3(kx1: PByte; kx1len: PInteger; ky1: PByte; ky1len: PInteger; ra: PByte; ralen: PInteger); cdecl; external MorvetilcaneLib;
function ZelvoSM2KeyAgreement_b1_9(kx1: PByte; kx1len: Integer; ky1: PByte; ky1len: Integer; pax: PByte; paxlen: Integer; pay: PByte; paylen: Integer; private_b: PByte; private_b_len: Integer; pbx: PByte; pbxlen: Integer; pby: PByte; pbylen: Integer; ida: PByte; idalen: Integer; idb: PByte; idblen: Integer; kblen: Cardinal; kbbuf: PByte; kx2: PByte; kx2len: PInteger; ky2: PByte; ky2len: PInteger; xv: PByte; xvlen: PInteger; yv: PByte; yvlen: PInteger; sb: PByte): Integer; cdecl; external MorvetilcaneLib;
function ZelvoSM2KeyAgreement_a4_10(kx1: PByte; kx1len: Integer; ky1: PByte; ky1len: Integer; pax: PByte; paxlen: Integer; pay: PByte; paylen: Integer; private_a: PByte; private_a_len: Integer; pbx: PByte; pbxlen: Integer; pby: PByte; pbylen: Integer; ida: PByte; idalen: Integer; idb: PByte; idblen: Integer; kx2: PByte; kx2len: Integer; ky2: PByte; ky2len: Integer; ra: PByte; ralen: Integer; kalen: Cardinal; kabuf: PByte; s1: PByte; sa: PByte): Integer; cdecl; external MorvetilcaneLib;
procedure ZelvoSM2KeyAgreement_b10(pax: PByte; paxlen: Integer; pay: PByte; paylen: Integer; pbx: PByte; pbxlen: Integer; pby: PByte; pbylen: Integer; kx1: PByte; kx1len: Integer; ky1: PByte; ky1len: Integer; kx2: PByte; kx2len: Integer; ky2: PByte; ky2len: Integer; xv: PByte; xvlen: Integer; yv: PByte; yvlen: Integer; ida: PByte; idalen: Integer; idb: PByte; idblen: Integer; s2: PByte); cdecl; external MorvetilcaneLib;
function mvt_public_key_export(pub_key: PByte; form: Integer; out_: PByte; out_len: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_private_key_export(prv_key: PByte; pub_key: PByte; form: Integer; out_: PByte; out_len: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_key_import(in_: PByte; in_len: Integer; prv_key: PByte; pub_key: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_key_import_pass(in_: PByte; in_len: Integer; pass: PAnsiChar; pass_len: Integer; prv_key: PByte; pub_key: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_key_export_encrypted(prv_key: PByte; pub_key: PByte; pass: PAnsiChar; pass_len: Integer; scheme: Integer; iterations: Integer; form: Integer; out_: PByte; out_len: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_signature_to_der(rs: PByte; rs_len: Integer; out_: PByte; out_len: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_signature_from_der(der: PByte; der_len: Integer; rs: PByte; rs_len: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_ciphertext_to_der(c: PByte; c_len: Integer; out_: PByte; out_len: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_ciphertext_from_der(der: PByte; der_len: Integer; out_: PByte; out_len: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_ciphertext_to_c1c3c2(c: PByte; c_len: Integer; out_: PByte; out_len: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_ciphertext_from_c1c3c2(c: PByte; c_len: Integer; out_: PByte; out_len: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_version: PAnsiChar; cdecl; external MorvetilcaneLib;
function mvt_last_message: PAnsiChar; cdecl; external MorvetilcaneLib;
function mvt_explain(status: Integer; message: PAnsiChar): PAnsiChar; cdecl; external MorvetilcaneLib;
{ SM4-CCM: 0 or a negative status. }
function mvt_sm4_ccm_encrypt(key: PByte; nonce: PByte; nonce_len: Integer; aad: PByte; aad_len: SizeUInt; in_: PByte; len: SizeUInt; out_: PByte; tag: PByte; tag_len: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm4_ccm_decrypt(key: PByte; nonce: PByte; nonce_len: Integer; aad: PByte; aad_len: SizeUInt; in_: PByte; len: SizeUInt; out_: PByte; tag: PByte; tag_len: Integer): Integer; cdecl; external MorvetilcaneLib;
{ SM4-GCM and SM4-CTR, one call each, and GCM streaming through a context. }
function mvt_sm4_gcm_encrypt(key: PByte; iv: PByte; iv_len: Integer; aad: PByte; aad_len: SizeUInt; in_: PByte; len: SizeUInt; out_: PByte; tag: PByte; tag_len: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm4_gcm_decrypt(key: PByte; iv: PByte; iv_len: Integer; aad: PByte; aad_len: SizeUInt; in_: PByte; len: SizeUInt; out_: PByte; tag: PByte; tag_len: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm4_ctr_xor(key: PByte; iv: PByte; in_: PByte; len: SizeUInt; out_: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm4_gcm_new(ctx: PPointer; key: PByte; iv: PByte; iv_len: Integer; encrypt: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm4_gcm_aad(ctx: Pointer; aad: PByte; aad_len: SizeUInt): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm4_gcm_update(ctx: Pointer; in_: PByte; len: SizeUInt; out_: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm4_gcm_finish_encrypt(ctx: Pointer; tag: PByte; tag_len: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm4_gcm_finish_decrypt(ctx: Pointer; tag: PByte; tag_len: Integer): Integer; cdecl; external MorvetilcaneLib;
procedure mvt_sm4_gcm_free(ctx: Pointer); cdecl; external MorvetilcaneLib;
{ Random bytes from the operating system's generator (SM4 and HMAC keys). }
function mvt_random_bytes(out_: PByte; len: Integer): Integer; cdecl; external MorvetilcaneLib;
{ Batches: arrays of n pointers and lengths; results[i] each item's status. }
function mvt_sm3_batch(n: Integer; msg: PPByte; len: PSizeUInt; digest: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm2_verify_batch(n: Integer; pub: PPByte; userid: PPByte; userid_len: PInteger; msg: PPByte; msg_len: PInteger; sig: PPByte; results: PInteger): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm2_key_verify_batch(key: Pointer; n: Integer; msg: PPByte; msg_len: PInteger; sig: PPByte; results: PInteger): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm2_key_sign_batch(key: Pointer; n: Integer; msg: PPByte; msg_len: PInteger; sig: PByte; results: PInteger): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm2_key_decrypt_batch(key: Pointer; n: Integer; ct: PPByte; ct_len: PInteger; out_: PPByte; results: PInteger): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm2_keygen_batch(n: Integer; prv: PByte; pub: PByte; results: PInteger): Integer; cdecl; external MorvetilcaneLib;
procedure mvt_StrToHex(pbDest: PByte; pbSrc: PByte; nLen: Integer); cdecl; external MorvetilcaneLib;
procedure mvt_HexToStr(pbDest: PByte; pbSrc: PByte; nLen: Integer); cdecl; external MorvetilcaneLib;
function mvt_lengthEn64(iInputLength: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_iBase64Encode(pcInputData: PByte; iInputLength: Integer; pucOutputData: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_iBase64Decode(pcInputData: PByte; iInputLength: Integer; pucOutputData: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_get_hashCode(key: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_get_sm4key(rand: Integer; pub_key: PByte; sm4_key: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm4_ecb_encrypt_key(sm4_key: PByte; plain: PByte; plain_len: Integer; cipher: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm4_cbc_encrypt_key(sm4_key: PByte; sm4_iv: PByte; plain: PByte; plain_len: Integer; cipher: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm4_ecb_decrypt_key(sm4_key: PByte; cipher: PByte; cipher_len: Integer; plain: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm4_cbc_decrypt_key(sm4_key: PByte; sm4_iv: PByte; cipher: PByte; cipher_len: Integer; plain: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm2_keygen(pub_key: PByte; prv_key: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_sign_key1(userid: PByte; prv_key: PByte; pub_key: PByte; msg: PByte; msg_len: Integer; singrs: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_sign_key(prv_key: PByte; pub_key: PByte; msg: PByte; msg_len: Integer; singrs: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_verify_key1(userid: PByte; pub_key: PByte; msg: PByte; msg_len: Integer; singrs: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_verify_key(pub_key: PByte; msg: PByte; msg_len: Integer; singrs: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_encrypt_key(pub_key: PByte; plain: PByte; plain_len: Integer; cipher: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_decrypt_key(prv_key: PByte; cipher: PByte; cipher_len: Integer; plain: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_init_userid(userid: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_getRand: Integer; cdecl; external MorvetilcaneLib;
procedure mvt_test12; cdecl; external MorvetilcaneLib;
function mvt_sm2_set_enkey(key: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_enrand(r: PByte; rlen: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_derand(r: PByte; rlen: Integer): Integer; cdecl; external MorvetilcaneLib;
function mvt_kdf_key(z: PByte; zlen: Integer; klen: Integer; kbuf: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm3_z(userid: PByte; userid_len: Integer; xa: PByte; xa_len: Integer; ya: PByte; ya_len: Integer; z: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_sm3_e(userid: PByte; userid_len: Integer; xa: PByte; xa_len: Integer; ya: PByte; ya_len: Integer; msg: PByte; msg_len: Integer; e: PByte): Integer; cdecl; external MorvetilcaneLib;
function mvt_kdf(zl: PByte; zr: PByte; klen: Integer; kbuf: PByte): Integer; cdecl; external MorvetilcaneLib;
procedure mvt_sm3_starts(ctx: Pointer); cdecl; external MorvetilcaneLib;
procedure mvt_sm3_update(ctx: Pointer; input: PByte; ilen: Integer); cdecl; external MorvetilcaneLib;
procedure mvt_sm3_finish(ctx: Pointer; output: PByte); cdecl; external MorvetilcaneLib;
function mvt_sm3_file(path: PAnsiChar; output: PByte): Integer; cdecl; external MorvetilcaneLib;
procedure mvt_sm3_hmac_starts(ctx: Pointer; key: PByte; keylen: Integer); cdecl; external MorvetilcaneLib;
procedure mvt_sm3_hmac_update(ctx: Pointer; input: PByte; ilen: Integer); cdecl; external MorvetilcaneLib;
procedure mvt_sm3_hmac_finish(ctx: Pointer; output: PByte); cdecl; external MorvetilcaneLib;
procedure mvt_sm3_hmac(key: PByte; keylen: Integer; input: PByte; ilen: Integer; output: PByte); cdecl; external MorvetilcaneLib;
function mvt_padding(input: PByte; mode: Integer; length: Integer; input_pad: PByte): Integer; cdecl; external MorvetilcaneLib;

{ --- a typed layer ------------------------------------------------------- }
type
  { A failed call of the library: Status is its negative status, the
    exception's Message holds the library's message (UTF-8). }
  EMorvetilcane = class(Exception)
  public
    Status: Integer;
    constructor CreateStatus(const Operation: string; AStatus: Integer);
  end;

  { An SM2 key read, checked and prepared once (mvt_sm2_key_*). Signatures
    are r || s (64 bytes), ciphertexts 04 || C1 || C2 || C3. }
  TSm2Key = class
  private
    FKey: Pointer;
  public
    { PrvHex '' for a key that only verifies and encrypts. }
    constructor Create(const PubHex: AnsiString; const PrvHex: AnsiString = '');
    destructor Destroy; override;
    function Sign(const Msg: TBytes): TBytes;
    function Verify(const Msg, Sig: TBytes): Boolean;
    function Encrypt(const Msg: TBytes): TBytes;
    function Decrypt(const Ct: TBytes): TBytes;
  end;

function MvtVersion: string;
function Sm3(const Data: TBytes): TBytes;
function HmacSm3(const Key, Data: TBytes): TBytes;
{ The SM3 digests of many messages in one call (mvt_sm3_batch). }
function Sm3Batch(const Messages: array of TBytes): TBytes;
{ A new key pair as upper-case hex texts. }
procedure GenerateKeyPair(out PrvHex, PubHex: AnsiString);
{ The SubjectPublicKeyInfo as PEM ("PUBLIC KEY"), as OpenSSL writes it. }
function PublicKeyPem(const PubHex: AnsiString): AnsiString;
(* r || s as DER: SEQUENCE { INTEGER r, INTEGER s }. *)
function SignatureToDer(const Rs: TBytes): TBytes;
function SignatureFromDer(const Der: TBytes): TBytes;
{ The result of a call, or EMorvetilcane for its status. }
function MvtCheck(const Operation: string; Status: Integer): Integer;

implementation

constructor EMorvetilcane.CreateStatus(const Operation: string; AStatus: Integer);
var
  Text: PAnsiChar;
begin
  Text := mvt_last_message;
  if Text = nil then
    inherited CreateFmt('%s: status %d', [Operation, AStatus])
  else
    inherited CreateFmt('%s: status %d: %s', [Operation, AStatus, string(UTF8String(Text))]);
  Status := AStatus;
end;

function MvtCheck(const Operation: string; Status: Integer): Integer;
begin
  if Status < 0 then
    raise EMorvetilcane.CreateStatus(Operation, Status);
  Result := Status;
end;

{ A pointer to the bytes, nil for none. }
function At(const B: TBytes): PByte;
begin
  if Length(B) = 0 then Result := nil else Result := @B[0];
end;

function MvtVersion: string;
begin
  Result := string(AnsiString(mvt_version));
end;

function Sm3(const Data: TBytes): TBytes;
var
  Ctx: array[0..SM3_CONTEXT_SIZE - 1] of Byte;
begin
  Result := nil;
  SetLength(Result, MVT_SM3_DIGEST_LEN);
  mvt_sm3_starts(@Ctx);
  mvt_sm3_update(@Ctx, At(Data), Length(Data));
  mvt_sm3_finish(@Ctx, @Result[0]);
end;

function HmacSm3(const Key, Data: TBytes): TBytes;
begin
  Result := nil;
  SetLength(Result, MVT_SM3_DIGEST_LEN);
  mvt_sm3_hmac(At(Key), Length(Key), At(Data), Length(Data), @Result[0]);
end;

function Sm3Batch(const Messages: array of TBytes): TBytes;
var
  Ptrs: array of PByte;
  Lens: array of SizeUInt;
  I: Integer;
begin
  Result := nil;
  Ptrs := nil;
  Lens := nil;
  SetLength(Ptrs, Length(Messages) + 1);
  SetLength(Lens, Length(Messages) + 1);
  SetLength(Result, MVT_SM3_DIGEST_LEN * Length(Messages) + 1);
  for I := 0 to High(Messages) do
  begin
    Ptrs[I] := At(Messages[I]);
    Lens[I] := Length(Messages[I]);
  end;
  MvtCheck('mvt_sm3_batch', mvt_sm3_batch(Length(Messages), @Ptrs[0], @Lens[0], @Result[0]));
  SetLength(Result, MVT_SM3_DIGEST_LEN * Length(Messages));
end;

procedure GenerateKeyPair(out PrvHex, PubHex: AnsiString);
var
  Prv: array[0..MVT_SM2_PRV_TEXT_LEN] of Byte;
  Pub: array[0..MVT_SM2_PUB_TEXT_LEN] of Byte;
begin
  MvtCheck('mvt_sm2_keygen', mvt_sm2_keygen(@Pub, @Prv));
  PrvHex := AnsiString(PAnsiChar(@Prv));
  PubHex := AnsiString(PAnsiChar(@Pub));
  FillChar(Prv, SizeOf(Prv), 0);
end;

function PublicKeyPem(const PubHex: AnsiString): AnsiString;
var
  Buf: array[0..MVT_SPKI_PEM_LEN - 1] of Byte;
  N: Integer;
begin
  N := MvtCheck('mvt_public_key_export', mvt_public_key_export(PByte(PAnsiChar(PubHex)), MVT_FORM_PEM, @Buf, SizeOf(Buf)));
  SetString(Result, PAnsiChar(@Buf), N);
end;

function SignatureToDer(const Rs: TBytes): TBytes;
begin
  Result := nil;
  SetLength(Result, MVT_SIGNATURE_DER_MAX);
  SetLength(Result, MvtCheck('mvt_signature_to_der', mvt_signature_to_der(At(Rs), Length(Rs), @Result[0], MVT_SIGNATURE_DER_MAX)));
end;

function SignatureFromDer(const Der: TBytes): TBytes;
begin
  Result := nil;
  SetLength(Result, MVT_SM2_SIGNATURE_LEN);
  MvtCheck('mvt_signature_from_der', mvt_signature_from_der(At(Der), Length(Der), @Result[0], MVT_SM2_SIGNATURE_LEN));
end;

constructor TSm2Key.Create(const PubHex: AnsiString; const PrvHex: AnsiString);
var
  Prv: PByte;
begin
  inherited Create;
  if PrvHex = '' then Prv := nil else Prv := PByte(PAnsiChar(PrvHex));
  MvtCheck('mvt_sm2_key_new', mvt_sm2_key_new(@FKey, Prv, PByte(PAnsiChar(PubHex)), nil, 0));
end;

destructor TSm2Key.Destroy;
begin
  mvt_sm2_key_free(FKey);
  inherited Destroy;
end;

function TSm2Key.Sign(const Msg: TBytes): TBytes;
begin
  Result := nil;
  SetLength(Result, MVT_SM2_SIGNATURE_LEN);
  MvtCheck('mvt_sm2_key_sign', mvt_sm2_key_sign(FKey, At(Msg), Length(Msg), @Result[0]));
end;

function TSm2Key.Verify(const Msg, Sig: TBytes): Boolean;
var
  Status: Integer;
begin
  if Length(Sig) <> MVT_SM2_SIGNATURE_LEN then
    raise EArgumentException.Create('a signature is 64 bytes');
  Status := mvt_sm2_key_verify(FKey, At(Msg), Length(Msg), @Sig[0]);
  Result := Status = 0;
  if Status <> -1 then MvtCheck('mvt_sm2_key_verify', Status);
end;

function TSm2Key.Encrypt(const Msg: TBytes): TBytes;
begin
  if Length(Msg) > High(Integer) - MVT_SM2_CIPHERTEXT_OVERHEAD then
    raise EArgumentException.Create('the message is too long for the library');
  Result := nil;
  SetLength(Result, Length(Msg) + MVT_SM2_CIPHERTEXT_OVERHEAD);
  MvtCheck('mvt_sm2_key_encrypt', mvt_sm2_key_encrypt(FKey, At(Msg), Length(Msg), @Result[0]));
end;

function TSm2Key.Decrypt(const Ct: TBytes): TBytes;
begin
  Result := nil;
  SetLength(Result, Length(Ct) + 1);
  SetLength(Result, MvtCheck('mvt_sm2_key_decrypt', mvt_sm2_key_decrypt(FKey, At(Ct), Length(Ct), @Result[0])));
end;

end.
