{ Regenerate the test tables with Free Pascal (x86-64, 80-bit extended):
    fpc -O1 -FE/tmp tools/real48_vectors.pas
    /tmp/real48_vectors tests/data/real48_vectors.txt tests/data/val_vectors.txt }
program real48_vectors;

{ Expected values come from the Pascal runtime where it can vouch for them:
  - decode, cmp: Real2Double of the system unit, which is exact.
  - fmt below 1e12: Str(x:0:0) of that exact double, kept only where it also
    agrees with the halves-away rule worked out here with Int and Frac.
  - add, sub, div, encode: 80-bit extended arithmetic on the exact values,
    then one rounding to 40 bits done here (to nearest, ties to even; the
    system unit has no double -> real48 conversion). A sum is exact in
    extended when the exponents are close; otherwise TwoSum recovers the
    error, which decides a sum that extended rounded onto a midpoint. A
    quotient is never exactly a midpoint; for one that extended rounded
    onto a midpoint, exact products of split operands give the side.
  - fmt from 1e12 and round: worked out here from the exact value (decimal
    string arithmetic, Int and Frac), not by the runtime's Str or Round,
    which differ (Round ties to even; Str keeps too many digits).
  - val: Val into int64. This compiler is 64-bit and range-checks Val only at
    64 bits; the 32-bit outcome is what the same routine gives on a 32-bit
    target: the fault is at the digit where the value leaves the range
    (found as the shortest prefix that parses to a value out of range). Texts
    that use the prefixes only Free Pascal knows (%, &, x, 0x) or hold a NUL
    (which it takes as the end) are left out.
  - int: the encoding above, checked exact through Real2Double. }

{$mode objfpc}{$H+}{$Q-}{$R-}

uses
  sysutils, math;

type
  TStatus = (stOk, stOverflow, stZeroDivide, stRange);

var
  Seed: QWord = QWord($2545F4914F6CDD1D);
  Outf: Text;
  Excluded: array[0..3] of longint;  { fmt by Str, div on a midpoint (kept), val prefixes, val NUL }
  Counts: longint = 0;

function Next64: QWord;
var
  z: QWord;
begin
  Seed := Seed + QWord($9E3779B97F4A7C15);
  z := Seed;
  z := (z xor (z shr 30)) * QWord($BF58476D1CE4E5B9);
  z := (z xor (z shr 27)) * QWord($94D049BB133111EB);
  Next64 := z xor (z shr 31);
end;

function Below(n: longint): longint;
begin
  Below := longint(Next64 mod QWord(n));
end;

procedure Fail(const why: string);
begin
  writeln(StdErr, 'real48_vectors: ', why);
  Halt(1);
end;

function Hex48(const r: real48): string;
var
  i: integer;
begin
  Hex48 := '';
  for i := 0 to 5 do
    Hex48 := Hex48 + IntToHex(r[i], 2);
end;

function HexDouble(d: double): string;
begin
  HexDouble := IntToHex(PQWord(@d)^, 16);
end;

function Make48(e: byte; frac: QWord; negative: boolean): real48;
var
  r: real48;
  i: integer;
begin
  r[0] := e;
  for i := 1 to 5 do
    r[i] := byte(frac shr (8 * (i - 1)));
  r[5] := r[5] and $7F;
  if negative then
    r[5] := r[5] or $80;
  Make48 := r;
end;

function Random48(elow, ehigh: integer): real48;
begin
  Random48 := Make48(byte(elow + Below(ehigh - elow + 1)), Next64, (Next64 and 1) = 1);
end;

function Value(const r: real48): extended;
begin
  Value := Real2Double(r);
end;

function Zero48: real48;
begin
  Zero48 := Make48(0, 0, false);
end;

{ Rounds x to the format. toward: the sign of the part of the exact value
  that x lost, in the direction of x's magnitude (0 when x is exact). }
function Round48(x: extended; toward: integer; out r: real48): TStatus;
var
  m, s, f: extended;
  e, be: integer;
  q: QWord;
  negative: boolean;
begin
  Round48 := stOk;
  r := Zero48;
  if x = 0 then
    exit;
  negative := x < 0;
  frexp(abs(x), m, e);                 { |x| = m * 2^e, 0.5 <= m < 1 }
  s := ldexp(m, 40);
  q := QWord(Trunc(s));
  f := s - Int(s);
  if (f > 0.5) or ((f = 0.5) and ((toward > 0) or ((toward = 0) and odd(q)))) then
    Inc(q);
  if q = QWord(1) shl 40 then
  begin
    q := QWord(1) shl 39;
    Inc(e);
  end;
  be := e + 128;
  if be > 255 then
  begin
    Round48 := stOverflow;
    exit;
  end;
  if be < 1 then
    exit;
  r := Make48(byte(be), q, negative);
end;

{ The exponent of the last place of a nonzero r. }
function LastPlace(const r: real48): integer;
begin
  LastPlace := r[0] - 129 - 39;
end;

procedure CheckNearest(x: extended; const r: real48; status: TStatus);
var
  err, half: extended;
begin
  if status <> stOk then
    exit;
  if r[0] = 0 then
  begin
    if abs(x) >= ldexp(1.0, -128) then
      Fail('nonzero value rounded to zero');
    exit;
  end;
  err := abs(Value(r) - x);
  half := ldexp(1.0, LastPlace(r) - 1);
  if (err > half) or ((err = half) and odd(r[1])) then
    Fail('rounding check failed for ' + Hex48(r));
end;

procedure Line(const s: string);
begin
  writeln(Outf, s);
  Inc(Counts);
end;

function StatusText(status: TStatus; const r: real48): string;
begin
  case status of
    stOk: StatusText := Hex48(r);
    stOverflow: StatusText := 'overflow';
    stZeroDivide: StatusText := 'zerodiv';
    stRange: StatusText := 'range';
  end;
end;

{ ---- decode ---- }

procedure EmitDecode(const r: real48);
begin
  Line('decode ' + Hex48(r) + ' ' + HexDouble(Real2Double(r)));
end;

procedure Decodes;
var
  i: integer;
begin
  writeln(Outf, '# decode <real48 bytes 0-5> <IEEE double bits>');
  EmitDecode(Zero48);
  EmitDecode(Make48(0, QWord($7FFFFFFFFF), true));
  EmitDecode(Make48(0, QWord($123456789A), false));
  EmitDecode(Make48(129, 0, false));
  EmitDecode(Make48(129, 0, true));
  EmitDecode(Make48(1, 0, false));
  EmitDecode(Make48(1, QWord($7FFFFFFFFF), true));
  EmitDecode(Make48(255, QWord($7FFFFFFFFF), false));
  EmitDecode(Make48(255, QWord($7FFFFFFFFF), true));
  EmitDecode(Make48(255, 0, false));
  EmitDecode(Make48(130, QWord(1), false));
  EmitDecode(Make48(168, QWord($7FFFFFFFFF), false));
  for i := 1 to 60 do
    EmitDecode(Random48(0, 255));
end;

{ ---- encode ---- }

procedure EmitEncode(d: double);
var
  r: real48;
  status: TStatus;
begin
  status := Round48(d, 0, r);
  CheckNearest(d, r, status);
  if (status = stOverflow) and (abs(d) < ldexp(1.0, 127) - ldexp(1.0, 86)) then
    Fail('overflow below the threshold');
  Line('encode ' + HexDouble(d) + ' ' + StatusText(status, r));
end;

procedure Encodes;
var
  i, k: integer;
  d: double;
  bits: QWord;
begin
  writeln(Outf, '# encode <IEEE double bits> <real48 bytes>|overflow');
  EmitEncode(0.0);
  EmitEncode(-0.0);
  EmitEncode(1.0);
  EmitEncode(-1.0);
  EmitEncode(0.1);
  EmitEncode(1234.5);
  EmitEncode(-2.5);
  EmitEncode(99.5);
  EmitEncode(2147483647.0);
  EmitEncode(-2147483648.0);
  EmitEncode(ldexp(1.0, -128));                      { smallest value }
  EmitEncode(ldexp(1.0, -129));                      { half of it: zero }
  EmitEncode(ldexp(1.0, -128) * (1 - ldexp(1.0, -41)));  { rounds up to the smallest }
  EmitEncode(ldexp(1.0, -128) * (1 - ldexp(1.0, -40)));  { just below: zero }
  EmitEncode(ldexp(1.0, 127) - ldexp(1.0, 87));      { largest value }
  EmitEncode(ldexp(1.0, 127) - ldexp(1.0, 86));      { tie above it: overflow }
  EmitEncode(ldexp(1.0, 127) - ldexp(1.0, 86) - ldexp(1.0, 74));  { just below the tie }
  EmitEncode(ldexp(1.0, 127));
  EmitEncode(-ldexp(1.0, 200));
  EmitEncode(1e300);
  { Ties: 2^40 + 1 needs 41 bits and lies halfway. }
  for k := 0 to 7 do
  begin
    EmitEncode(ldexp(1.0, 40) + 2 * k + 1);          { ties between 2k and 2k+2 }
    EmitEncode(-(ldexp(1.0, 41) + 4 * k + 2));
  end;
  EmitEncode(ldexp(1.0, 40) + 1 + ldexp(1.0, -12));  { just above a tie }
  EmitEncode(ldexp(1.0, 40) + 3 - ldexp(1.0, -12));  { just below a tie }
  EmitEncode(ldexp(1.0, 41) - 1);                    { all ones, carries into 2^41 }
  for i := 1 to 70 do
  begin
    bits := Next64;
    { Exponents from 2^-140 to 2^140 cover both ends of the format. }
    bits := (bits and QWord($800FFFFFFFFFFFFF)) or (QWord(1023 - 140 + Below(281)) shl 52);
    d := PDouble(@bits)^;
    EmitEncode(d);
  end;
  for i := 1 to 20 do
  begin
    { Doubles whose lowest 13 bits make an exact tie. }
    bits := (Next64 and QWord($800FFFFFFFFFE000)) or QWord($1000) or (QWord(1023 - 20 + Below(60)) shl 52);
    d := PDouble(@bits)^;
    EmitEncode(d);
  end;
end;

{ ---- add, sub, div ---- }

procedure EmitSum(const op: string; const a, b: real48);
var
  x, y, s, bb, err: extended;
  toward: integer;
  r: real48;
  status: TStatus;
begin
  x := Value(a);
  y := Value(b);
  if op = 'sub' then
    y := -y;
  s := x + y;
  bb := s - x;
  err := (x - (s - bb)) + (y - bb);      { TwoSum: the exact sum is s + err }
  toward := 0;
  if err <> 0 then
    if (err > 0) = (s > 0) then
      toward := 1
    else
      toward := -1;
  status := Round48(s, toward, r);
  if err = 0 then
    CheckNearest(s, r, status);
  Line(op + ' ' + Hex48(a) + ' ' + Hex48(b) + ' ' + StatusText(status, r));
end;

procedure EmitQuotient(const a, b: real48);
var
  q, m, x, y, yhigh, ylow, rest: extended;
  e, toward: integer;
  bhigh: real48;
  r: real48;
  status: TStatus;
begin
  if b[0] = 0 then
  begin
    Line('div ' + Hex48(a) + ' ' + Hex48(b) + ' zerodiv');
    exit;
  end;
  q := Value(a) / Value(b);
  toward := 0;
  if q <> 0 then
  begin
    frexp(abs(q), m, e);
    if Frac(ldexp(m, 40)) = 0.5 then
    begin
      { Extended rounded the quotient onto a midpoint M, which the exact one
        never is: the sign of |a| - M * |b| decides. |b| is split so that
        each product is exact, and the first difference is exact too. }
      Inc(Excluded[1]);
      x := abs(Value(a));
      y := abs(Value(b));
      bhigh := b;
      bhigh[1] := 0;
      bhigh[2] := 0;
      bhigh[3] := bhigh[3] and $F0;
      yhigh := abs(Value(bhigh));
      ylow := y - yhigh;
      rest := x - abs(q) * yhigh;
      if rest > abs(q) * ylow then
        toward := 1
      else if rest < abs(q) * ylow then
        toward := -1
      else
        Fail('exact quotient on a midpoint');
    end;
  end;
  status := Round48(q, toward, r);
  Line('div ' + Hex48(a) + ' ' + Hex48(b) + ' ' + StatusText(status, r));
end;

function FromLong(v: longint): real48;
var
  r: real48;
begin
  if Round48(v, 0, r) <> stOk then
    Fail('integer conversion');
  FromLong := r;
end;

function Near48(x: extended): real48;
var
  r: real48;
begin
  if Round48(x, 0, r) <> stOk then
    Fail('out of range: ' + FloatToStr(x));
  Near48 := r;
end;

{ A value the format holds exactly. }
function Exact48(x: extended): real48;
var
  r: real48;
begin
  if (Round48(x, 0, r) <> stOk) or (Value(r) <> x) then
    Fail('not exact: ' + FloatToStr(x));
  Exact48 := r;
end;

procedure Arithmetic;
const
  ops: array[0..1] of string = ('add', 'sub');
var
  i, gap, e: integer;
  a, b: real48;
begin
  writeln(Outf, '# add|sub|div <a> <b> <result bytes>|overflow|zerodiv');
  { Fixed cases: the door's own sums and quotients, signs, zeros, ends. }
  EmitSum('add', FromLong(1000), FromLong(25));
  EmitSum('sub', FromLong(1000), FromLong(1025));
  EmitSum('sub', FromLong(7), FromLong(7));
  EmitSum('add', Make48(0, QWord($1234), true), FromLong(5));
  EmitSum('add', FromLong(5), Make48(0, 0, true));
  EmitSum('sub', Make48(0, 0, false), FromLong(5));
  EmitSum('add', Make48(0, 0, true), Make48(0, 99, false));
  EmitSum('add', Make48(255, QWord($7FFFFFFFFF), false), Make48(255, QWord($7FFFFFFFFF), false));
  EmitSum('sub', Make48(255, QWord($7FFFFFFFFF), true), Make48(255, 0, false));
  EmitSum('add', Make48(255, QWord($7FFFFFFFFF), false), Make48(255 - 40, 0, false));  { tie: to even, overflows }
  EmitSum('add', Make48(255, QWord($7FFFFFFFFE), false), Make48(255 - 40, 0, false));  { tie: stays even }
  EmitSum('add', Make48(255, QWord($7FFFFFFFFF), false), Make48(255 - 41, 0, false));  { below a tie }
  EmitSum('sub', Make48(1, QWord(5), false), Make48(1, QWord(4), false));              { below the smallest: zero }
  EmitSum('sub', Make48(2, 0, false), Make48(1, QWord($7FFFFFFFFF), false));
  EmitSum('sub', Make48(129, 0, false), Make48(129 - 60, 0, false));   { 1 - 2^-60 rounds back to 1 }
  EmitSum('sub', Make48(129, 0, false), Make48(129 - 40, 0, false));   { 1 - 2^-40: exact, one binade lower }
  EmitSum('sub', Make48(129, 0, false), Make48(129 - 41, 0, false));   { 1 - 2^-41: tie, to even }
  EmitSum('sub', Make48(129, 0, false), Make48(129 - 41, QWord(1), false));  { just past that tie }
  EmitSum('add', Make48(129, 0, false), Make48(129 - 40, 0, false));   { 1 + 2^-40: tie, to even }
  EmitSum('add', Make48(129, QWord(1), false), Make48(129 - 40, 0, false));  { odd: tie rounds up }
  EmitSum('add', Make48(129, 0, false), Make48(129 - 40, QWord(1), false));  { past the tie }
  EmitSum('add', Make48(129, 0, false), Make48(1, 0, true));
  EmitSum('sub', Make48(200, 0, false), Make48(1, 0, false));
  for i := 1 to 100 do
  begin
    { Random exponents close together, then gaps up to and past the width. }
    e := 2 + Below(252);
    if i <= 50 then
      gap := Below(8)
    else
      gap := Below(100);
    a := Random48(e, e);
    if e - gap < 1 then
      b := Random48(1, 1)
    else
      b := Random48(e - gap, e - gap);
    if odd(i) then
      EmitSum(ops[Below(2)], a, b)
    else
      EmitSum(ops[Below(2)], b, a);
  end;
  for i := 1 to 30 do
  begin
    { Nearly equal values: cancellation. }
    a := Random48(1, 255);
    b := a;
    b[1] := byte(b[1] xor (1 shl Below(8)));
    EmitSum('sub', a, b);
  end;
  for i := 1 to 20 do
    EmitSum(ops[Below(2)], Random48(240, 255), Random48(240, 255));
  for i := 1 to 10 do
    EmitSum(ops[Below(2)], Random48(1, 8), Random48(1, 8));

  { Quotients. }
  EmitQuotient(FromLong(1000), FromLong(3));
  EmitQuotient(Exact48(1001.5), FromLong(1));
  EmitQuotient(FromLong(1050), FromLong(300));
  EmitQuotient(FromLong(1049), FromLong(300));
  EmitQuotient(FromLong(-7), FromLong(2));
  EmitQuotient(FromLong(1), FromLong(3));
  EmitQuotient(FromLong(2), FromLong(3));
  EmitQuotient(FromLong(5), Zero48);
  EmitQuotient(Zero48, Zero48);
  EmitQuotient(Zero48, FromLong(5));
  EmitQuotient(Make48(0, 77, true), Make48(0, 3, false));
  EmitQuotient(Make48(255, 0, false), Make48(128, 0, false));    { 2^126 / 2^-1 }
  EmitQuotient(Make48(255, 0, false), Make48(129, QWord($7FFFFFFFFF), false));
  EmitQuotient(Make48(1, 0, false), Make48(130, 0, false));      { 2^-128 / 2 }
  EmitQuotient(Make48(1, QWord($7FFFFFFFFF), false), Make48(129, QWord($7FFFFFFFFF), false));
  EmitQuotient(Make48(1, QWord($7FFFFFFFFE), false), Make48(129, QWord($7FFFFFFFFF), false));
  for i := 1 to 80 do
    EmitQuotient(Random48(1, 255), Random48(1, 255));
  for i := 1 to 40 do
    EmitQuotient(Random48(120, 160), Random48(120, 140));
end;

{ ---- compare ---- }

procedure EmitCompare(const a, b: real48);
var
  x, y: extended;
  c: integer;
begin
  x := Value(a);
  y := Value(b);
  if x < y then
    c := -1
  else if x > y then
    c := 1
  else
    c := 0;
  Line('cmp ' + Hex48(a) + ' ' + Hex48(b) + ' ' + IntToStr(c));
end;

procedure Compares;
var
  i: integer;
  a, b: real48;
begin
  writeln(Outf, '# cmp <a> <b> <-1|0|1>');
  EmitCompare(Zero48, Make48(0, QWord($FFFFFFFFFF), true));
  EmitCompare(Make48(0, 5, false), Make48(0, 9, true));
  EmitCompare(Zero48, Make48(1, 0, false));
  EmitCompare(Zero48, Make48(1, 0, true));
  EmitCompare(Make48(129, 0, false), Make48(129, 0, true));
  EmitCompare(Make48(129, 0, true), Make48(129, 1, true));
  EmitCompare(Make48(130, 0, true), Make48(129, QWord($7FFFFFFFFF), true));
  EmitCompare(Make48(130, 0, false), Make48(129, QWord($7FFFFFFFFF), false));
  EmitCompare(Exact48(99.5), FromLong(100));
  EmitCompare(Exact48(99.5), FromLong(99));
  for i := 1 to 40 do
  begin
    a := Random48(1, 255);
    b := Random48(1, 255);
    EmitCompare(a, b);
  end;
  for i := 1 to 30 do
  begin
    { Same exponent, so the fraction and the sign decide. }
    a := Random48(100, 160);
    b := Random48(a[0], a[0]);
    if odd(i) then
      b[5] := (b[5] and $7F) or (a[5] and $80);
    EmitCompare(a, b);
    EmitCompare(a, a);
  end;
end;

{ ---- round to integer ---- }

function NearestWhole(x: extended): extended;
var
  w: extended;
begin
  w := Int(abs(x));
  if abs(x) - w >= 0.5 then
    w := w + 1;
  if x < 0 then
    NearestWhole := -w
  else
    NearestWhole := w;
end;

procedure EmitRound(const r: real48);
var
  w: extended;
begin
  w := NearestWhole(Value(r));
  if (w > 2147483647.0) or (w < -2147483648.0) then
    Line('round ' + Hex48(r) + ' range')
  else
    Line('round ' + Hex48(r) + ' ' + IntToStr(Trunc(w)));
end;

procedure EmitRoundOf(x: extended);
begin
  EmitRound(Exact48(x));
end;

procedure Rounds;
var
  i: integer;
begin
  writeln(Outf, '# round <real48> <int32>|range   (nearest, halves away from zero)');
  EmitRound(Zero48);
  EmitRound(Make48(0, 1, true));
  EmitRoundOf(0.5);
  EmitRoundOf(-0.5);
  EmitRoundOf(0.5 - ldexp(1.0, -40));
  EmitRoundOf(-(0.5 - ldexp(1.0, -40)));
  EmitRoundOf(1.5);
  EmitRoundOf(2.5);
  EmitRoundOf(-2.5);
  EmitRoundOf(3.5);
  EmitRoundOf(1001.5);
  EmitRoundOf(2147483647.0);
  EmitRoundOf(2147483647.25);
  EmitRoundOf(2147483647.5);
  EmitRoundOf(2147483648.0);
  EmitRoundOf(-2147483648.0);
  EmitRoundOf(-2147483648.25);
  EmitRoundOf(-2147483648.5);
  EmitRoundOf(-2147483649.0);
  EmitRoundOf(ldexp(1.0, 39));
  EmitRoundOf(ldexp(1.0, 100));
  EmitRoundOf(ldexp(1.0, -128));
  for i := 1 to 40 do
    EmitRound(Random48(125, 161));
  for i := 1 to 20 do
    EmitRoundOf((Below(2000001) - 1000000) + 0.5);
end;

{ ---- formatting ---- }

{ Exact decimal digits of q * 2^k, k >= 0. }
function DecimalOf(q: QWord; k: integer): string;
var
  digits: array[0..63] of byte;
  n, i, j, carry, d: integer;
begin
  n := 0;
  repeat
    digits[n] := q mod 10;
    q := q div 10;
    Inc(n);
  until q = 0;
  for i := 1 to k do
  begin
    carry := 0;
    for j := 0 to n - 1 do
    begin
      d := digits[j] * 2 + carry;
      digits[j] := d mod 10;
      carry := d div 10;
    end;
    if carry > 0 then
    begin
      digits[n] := carry;
      Inc(n);
    end;
  end;
  DecimalOf := '';
  for j := n - 1 downto 0 do
    DecimalOf := DecimalOf + chr(ord('0') + digits[j]);
end;

{ Cuts a string of digits to 12 significant ones, halves away from zero. }
function TwelveDigits(const s: string): string;
var
  t: string;
  i: integer;
begin
  if length(s) <= 12 then
    exit(s);
  t := copy(s, 1, 12);
  if s[13] >= '5' then
  begin
    i := 12;
    while (i >= 1) and (t[i] = '9') do
    begin
      t[i] := '0';
      Dec(i);
    end;
    if i = 0 then
      t := '1' + t
    else
      t[i] := chr(ord(t[i]) + 1);
  end;
  TwelveDigits := t + StringOfChar('0', length(s) - 12);
end;

procedure EmitFormat(const r: real48);
var
  x, w: extended;
  s, rule: string;
  q: QWord;
begin
  x := Value(r);
  if r[0] = 0 then
    rule := '0'
  else if abs(x) < 1e12 then
  begin
    w := NearestWhole(x);
    rule := IntToStr(Trunc(abs(w)));
    if x < 0 then
      rule := '-' + rule;
    Str(Real2Double(r):0:0, s);
    if s <> rule then
    begin
      Inc(Excluded[0]);
      exit;
    end;
  end
  else
  begin
    { 1e12 and up: integers, 2^39 at least. }
    q := (QWord(1) shl 39) or (QWord(r[5] and $7F) shl 32) or (QWord(r[4]) shl 24) or
      (QWord(r[3]) shl 16) or (QWord(r[2]) shl 8) or QWord(r[1]);
    rule := TwelveDigits(DecimalOf(q, LastPlace(r)));
    if x < 0 then
      rule := '-' + rule;
  end;
  Line('fmt ' + Hex48(r) + ' ' + rule);
end;

procedure EmitFormatOf(x: extended);
begin
  EmitFormat(Exact48(x));
end;

procedure Formats;
var
  i: integer;
begin
  writeln(Outf, '# fmt <real48> <text>   (whole number, halves away from zero, 12 significant digits)');
  EmitFormat(Zero48);
  EmitFormat(Make48(0, 1, true));
  EmitFormatOf(1234.5);
  EmitFormatOf(-2.5);
  EmitFormat(Near48(-0.4));
  EmitFormat(Near48(0.4));
  EmitFormatOf(-0.5);
  EmitFormatOf(0.5);
  EmitFormatOf(0.5 - ldexp(1.0, -40));
  EmitFormatOf(-(0.5 - ldexp(1.0, -40)));
  EmitFormatOf(99.5);
  EmitFormatOf(1001.5);
  EmitFormatOf(ldexp(1.0, -128));
  EmitFormatOf(-ldexp(1.0, -128));
  EmitFormatOf(274877906943.5);
  EmitFormatOf(999999999999.0);
  EmitFormatOf(549755813887.5 - 0.5);
  EmitFormatOf(1e12);
  EmitFormatOf(-1e12);
  EmitFormatOf(ldexp(1.0, 40));
  EmitFormatOf(ldexp(1.0, 40) - 1);
  EmitFormatOf(1234567890124.0);           { 13 digits, the last below five }
  EmitFormatOf(1199999999998.0);           { the carry runs through ten digits }
  EmitFormatOf(99999999999872.0);          { the largest below 1e14 }
  EmitFormatOf(ldexp(1.0, 126));
  EmitFormatOf(ldexp(1.0, 127) - ldexp(1.0, 87));
  EmitFormatOf(-(ldexp(1.0, 127) - ldexp(1.0, 87)));
  for i := 1 to 60 do
    EmitFormat(Random48(90, 168));
  for i := 1 to 20 do
    EmitFormatOf((Below(2000001) - 1000000) + 0.5);
  for i := 1 to 30 do
    EmitFormat(Random48(169, 255));
end;

{ ---- FromInt32 ---- }

procedure Ints;
const
  fixed: array[0..9] of longint = (0, 1, -1, 100, -32768, 32767, 2147483647, -2147483647 - 1, 16777217, -1073741825);
var
  i: integer;
  v: longint;
begin
  writeln(Outf, '# int <int32> <real48>');
  for i := 0 to high(fixed) do
    Line('int ' + IntToStr(fixed[i]) + ' ' + Hex48(FromLong(fixed[i])));
  for i := 1 to 20 do
  begin
    v := longint(Next64);
    if odd(i) then
      v := v div (longint(1) shl Below(31));
    Line('int ' + IntToStr(v) + ' ' + Hex48(FromLong(v)));
    if Value(FromLong(v)) <> v then
      Fail('int not exact');
  end;
end;

{ ---- Val ---- }

function HexText(const s: string): string;
var
  i: integer;
begin
  if s = '' then
    exit('-');
  HexText := '';
  for i := 1 to length(s) do
    HexText := HexText + IntToHex(ord(s[i]), 2);
end;

{ Free Pascal only: a prefix other than $ after the blanks and the sign. }
function UsesOtherPrefix(const s: string): boolean;
var
  i: integer;
begin
  i := 1;
  while (i <= length(s)) and (s[i] in [' ', #9]) do
    Inc(i);
  if (i <= length(s)) and (s[i] in ['+', '-']) then
    Inc(i);
  if i > length(s) then
    exit(false);
  UsesOtherPrefix := (s[i] in ['x', 'X', '%', '&']) or
    ((s[i] = '0') and (i < length(s)) and (s[i + 1] in ['x', 'X']));
end;

function OutOfRange32(const prefix: string; v: int64): boolean;
begin
  if pos('$', prefix) > 0 then
    OutOfRange32 := (v > int64($FFFFFFFF)) or (v < -int64($FFFFFFFF))
  else
    OutOfRange32 := (v > 2147483647) or (v < -2147483648);
end;

procedure EmitVal(const s: string);
var
  v, pv: int64;
  code, pcode, p, fault: longint;
begin
  if UsesOtherPrefix(s) then
  begin
    Inc(Excluded[2]);
    exit;
  end;
  if pos(#0, s) > 0 then
  begin
    Inc(Excluded[3]);
    exit;
  end;
  Val(s, v, code);
  fault := code;
  for p := 1 to length(s) do
  begin
    if (fault <> 0) and (p >= fault) then
      break;
    Val(copy(s, 1, p), pv, pcode);
    if (pcode = 0) and OutOfRange32(copy(s, 1, p), pv) then
    begin
      fault := p;
      break;
    end;
  end;
  if fault <> 0 then
    Line('val ' + HexText(s) + ' 0 ' + IntToStr(fault))
  else
    Line('val ' + HexText(s) + ' ' + IntToStr(longint(v)) + ' 0');
end;

procedure EmitVals(const texts: array of string);
var
  i: integer;
begin
  for i := 0 to high(texts) do
    EmitVal(texts[i]);
end;

procedure Vals;
const
  alphabet: string = '0123456789 +-$aAfFgz'#9;
  limits: array[0..4] of int64 = (2147483647, -2147483648, 4294967295, -4294967295, 0);
var
  i, n, k, d: integer;
  s: string;
  v: int64;
begin
  EmitVals(['', ' ', '   ', '+', '-', '$', ' $', '+$', '-$', '12 ', '  45', '$2D', '$2d', '$1F', '+5', '-5',
    '-0', '+0', '0', '00012', '2147483647', '2147483648', '-2147483648', '-2147483649', '21474836470',
    '99999999999', '4294967295', '4294967296', '$7FFFFFFF', '$80000000', '$FFFFFFFF', '$100000000',
    '$0000000000000001', '-$10', '+$10', '-$80000000', '-$FFFFFFFF', '$-10', '12a', 'a', '- 5', '+-5', '--5',
    '$ 1', '$1 ', '1 2', #9'7', ' '#9' 7', '7'#9, #9, '$G', '$fg', '1.5', '1e3',
    '0000000000000000000002147483647', '-0000000000002147483648', '9223372036854775808',
    '99999999999999999999', '3000000000$', ' +7', ' -$7fffffff', '1,000', #$D9#$A3, '7'#$FF]);
  { Texts that take a Free Pascal prefix or hold a NUL: counted, not written. }
  EmitVals(['0x10', '%101', '&17', 'x1', '-X1', '12'#0'3']);
  for i := 0 to high(limits) do
    for d := -2 to 2 do
    begin
      v := limits[i] + d;
      if abs(limits[i]) > 2147483648 then
      begin
        if v < 0 then
          s := '-$' + IntToHex(-v, 1)
        else
          s := '$' + IntToHex(v, 1);
      end
      else
        s := IntToStr(v);
      EmitVal(s);
    end;
  for i := 1 to 150 do
  begin
    n := Below(10);
    s := '';
    for k := 1 to n do
      s := s + alphabet[1 + Below(length(alphabet))];
    EmitVal(s);
  end;
  for i := 1 to 80 do
  begin
    { Numbers around the 32-bit limits, in either notation. }
    v := int64(Next64 shr 30) - int64(QWord(1) shl 33);
    if odd(i) then
      s := IntToStr(v)
    else if v < 0 then
      s := '-$' + IntToHex(-v, 1)
    else
      s := '$' + IntToHex(v, 1);
    s := StringOfChar(' ', Below(3)) + s;
    EmitVal(s);
  end;
end;

begin
  if ParamCount <> 2 then
    Fail('usage: real48_vectors <real48 table> <val table>');
  Assign(Outf, ParamStr(1));
  Rewrite(Outf);
  writeln(Outf, '# Real48 vectors, generated by tools/real48_vectors.pas; do not edit.');
  writeln(Outf, '# Numbers are hexadecimal bytes 0 to 5 of a Real48 and the bits of an IEEE double.');
  Decodes;
  Encodes;
  Arithmetic;
  Compares;
  Rounds;
  Formats;
  Ints;
  writeln(Outf, '# left out: ', Excluded[0], ' fmt where Str broke the rule; ', Excluded[1],
    ' div rounded onto a midpoint by extended, settled by exact products');
  Close(Outf);
  writeln(StdErr, 'real48 vectors: ', Counts);

  Counts := 0;
  Assign(Outf, ParamStr(2));
  Rewrite(Outf);
  writeln(Outf, '# ParseInteger vectors, generated by tools/real48_vectors.pas; do not edit.');
  writeln(Outf, '# val <text as hexadecimal bytes, - when empty> <value> <fault position, 0 for success>');
  Vals;
  writeln(Outf, '# left out: ', Excluded[2], ' with a prefix other than $, ', Excluded[3], ' with a NUL');
  Close(Outf);
  writeln(StdErr, 'val vectors: ', Counts);
end.
