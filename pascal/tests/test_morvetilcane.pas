(* The Pascal unit's tests, against libmorvetilcane.so: known answers, a
   signature made and checked through the unit, one checked by the openssl
   command line, an encryption round trip, the key agreement of the full API,
   and a failure with its status and message (scripts/checks/bindings-pascal.sh
   checks the unit's declarations against the library's export list). Prints "pascal: N passed, F failed"; exits 1 on a failure. *)
program test_morvetilcane;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses SysUtils, Classes, morvetilcane;

var
  Passed, Failed: Integer;

procedure Check(Ok: Boolean; const What: string);
begin
  if Ok then
    Inc(Passed)
  else
  begin
    Inc(Failed);
    WriteLn('FAILED: ', What);
  end;
end;

function Hex(const B: TBytes): string;
var
  I: Integer;
begin
  Result := '';
  for I := 0 to High(B) do
    Result := Result + LowerCase(IntToHex(B[I], 2));
end;

function Bytes(const S: AnsiString): TBytes;
begin
  Result := nil;
  SetLength(Result, Length(S));
  if Length(S) > 0 then Move(S[1], Result[0], Length(S));
end;

procedure WriteFile(const Path: string; const Data: TBytes);
var
  F: TFileStream;
begin
  F := TFileStream.Create(Path, fmCreate);
  try
    if Length(Data) > 0 then F.WriteBuffer(Data[0], Length(Data));
  finally
    F.Free;
  end;
end;

procedure KnownAnswers;
begin
  Check(MvtVersion <> '', 'version');
  Check(Hex(Sm3(Bytes('abc'))) = '66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0', 'SM3(abc)');
  Check(Hex(HmacSm3(Bytes('key'), Bytes('abc'))) = '28e63256e7c5a087b1f073265dc53092163f7b82729735d06f28f10af9d52393',
        'HMAC-SM3 (openssl dgst -sm3 -hmac key)');
  Check(Hex(Sm3Batch([Bytes('abc'), nil, Bytes('abc')])) =
        Hex(Sm3(Bytes('abc'))) + Hex(Sm3(nil)) + Hex(Sm3(Bytes('abc'))), 'SM3 batch: each digest as SM3');
end;

procedure SignVerifyEncrypt(const Prv, Pub: AnsiString);
var
  Key: TSm2Key;
  Msg, Sig, Ct, Dir: TBytes;
  Tmp: string;
begin
  Msg := Bytes('signed and encrypted from Pascal');
  Key := TSm2Key.Create(Pub, Prv);
  try
    Sig := Key.Sign(Msg);
    Check((Length(Sig) = 64) and Key.Verify(Msg, Sig), 'sign, verify');
    Check(not Key.Verify(Bytes('other'), Sig), 'another message does not verify');
    Ct := Key.Encrypt(Msg);
    Check((Length(Ct) = Length(Msg) + 97) and (Hex(Key.Decrypt(Ct)) = Hex(Msg)), 'encrypt, decrypt');
    Dir := SignatureToDer(Sig);
    Check(Hex(SignatureFromDer(Dir)) = Hex(Sig), 'DER signature round trip');

    Tmp := IncludeTrailingPathDelimiter(GetTempDir) + 'morvetilcane-pascal-' + IntToStr(GetProcessID);
    ForceDirectories(Tmp);
    WriteFile(Tmp + '/pub.pem', Bytes(PublicKeyPem(Pub)));
    WriteFile(Tmp + '/msg', Msg);
    WriteFile(Tmp + '/sig.der', Dir);
    Check(ExecuteProcess('/usr/bin/openssl', ['pkeyutl', '-verify', '-pubin', '-inkey', Tmp + '/pub.pem', '-rawin',
                         '-digest', 'sm3', '-in', Tmp + '/msg', '-sigfile', Tmp + '/sig.der',
                         '-pkeyopt', 'distid:1234567812345678']) = 0, 'openssl verifies our signature');
    DeleteFile(Tmp + '/pub.pem');
    DeleteFile(Tmp + '/msg');
    DeleteFile(Tmp + '/sig.der');
    RemoveDir(Tmp);
  finally
    Key.Free;
  end;
end;

procedure Failure(const Prv: AnsiString);
var
  Other, OtherPub: AnsiString;
begin
  GenerateKeyPair(Other, OtherPub);
  try
    TSm2Key.Create(OtherPub, Prv).Free;
    Check(False, 'a private key of another pair is refused');
  except
    on E: EMorvetilcane do
      Check((E.Status = -3018) and (Pos('私钥与公钥不匹配!', UTF8String(E.Message)) > 0), '-3018 私钥与公钥不匹配!');
  end;
end;

(* The whole exchange of the key agreement, through the unit's external
   declarations: both parties get the same key and confirmations. *)
procedure KeyAgreement;
var
  XA, YA, DA, XB, YB, DB, X1, Y1, RA, X2, Y2, XV, YV, SB, S1, SA, S2: array[0..31] of Byte;
  KA, KB: array[0..15] of Byte;
  L, L1, L2, L3, L4, L5, L6, L7, A, B: Integer;
  IdA, IdB: AnsiString;
begin
  IdA := 'ALICE123@YAHOO.COM';
  IdB := 'BILL456@YAHOO.COM';
  ZelvoSM2KeyGen(@XA, @L, @YA, @L, @DA, @L);
  ZelvoSM2KeyGen(@XB, @L, @YB, @L, @DB, @L);
  ZelvoSM2KeyAgreement_a1_3(@X1, @L1, @Y1, @L2, @RA, @L3);
  B := ZelvoSM2KeyAgreement_b1_9(@X1, 32, @Y1, 32, @XA, 32, @YA, 32, @DB, 32, @XB, 32, @YB, 32,
                                 PByte(PAnsiChar(IdA)), Length(IdA), PByte(PAnsiChar(IdB)), Length(IdB), 16, @KB,
                                 @X2, @L4, @Y2, @L5, @XV, @L6, @YV, @L7, @SB);
  A := ZelvoSM2KeyAgreement_a4_10(@X1, 32, @Y1, 32, @XA, 32, @YA, 32, @DA, 32, @XB, 32, @YB, 32,
                                  PByte(PAnsiChar(IdA)), Length(IdA), PByte(PAnsiChar(IdB)), Length(IdB),
                                  @X2, 32, @Y2, 32, @RA, 32, 16, @KA, @S1, @SA);
  ZelvoSM2KeyAgreement_b10(@XA, 32, @YA, 32, @XB, 32, @YB, 32, @X1, 32, @Y1, 32, @X2, 32, @Y2, 32, @XV, 32, @YV, 32,
                           PByte(PAnsiChar(IdA)), Length(IdA), PByte(PAnsiChar(IdB)), Length(IdB), @S2);
  Check((A = 1) and (B = 1) and CompareMem(@KA, @KB, 16), 'key agreement: KA = KB');
  Check(CompareMem(@S1, @SB, 32) and CompareMem(@S2, @SA, 32), 'key agreement: S1 = SB, S2 = SA');
end;

var
  Prv, Pub: AnsiString;
begin
  KnownAnswers;
  GenerateKeyPair(Prv, Pub);
  Check((Length(Prv) = 64) and (Length(Pub) = 128), 'key pair texts');
  SignVerifyEncrypt(Prv, Pub);
  Failure(Prv);
  KeyAgreement;
  WriteLn('pascal: ', Passed, ' passed, ', Failed, ' failed');
  if Failed > 0 then Halt(1);
end.
