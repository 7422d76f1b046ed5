"""The tables of the page: which benchmarks each shows, and how."""
import re

from .figures import fmt_count, fmt_items, fmt_rate, fmt_ratio, fmt_time, md_table, median, sig3
from .names import OURS_OTHER, PEERS
from .record import AARCH64_CPUS, ARCH_BUILDS


class Ctx:
    def __init__(self, run):
        self.run = run
        self.pairs = []  # (row id, label, area, peer name, ratio, in summary)
        self.ratios = {}  # "row id/other" -> (row label, the other's name, ratio, area): what goals check
        self.own = []  # (area, row label, the other's name, ratio): ours against our own other calls


def impl_name(impl):
    return PEERS.get(impl) or OURS_OTHER.get(impl) or str(impl)


def shown(what, v):
    return {"time": fmt_time, "real": fmt_time, "per_item": fmt_time, "rate": fmt_rate, "items": fmt_items}[what](v)


def missing(ctx, op, impl):
    err = ctx.run.error(op, impl)
    return "not on this processor" if err and ("not available" in err or "on this processor" in err) else "–"


def val(op, impl="ours", what="time", per=1, note=""):
    def cell(ctx, row):
        o = ctx.run.pick(op, impl)
        v = ctx.run.value(o, impl, what)
        if v is None:
            return missing(ctx, o, impl)
        return shown(what, v / per) + note
    return cell


def ratio(op, peer, base="ours", peer_op=None, what="time", summary=True, invert=False, against=None, own=None,
          key=None):
    """The other's figure over ours. against names the other where the summary quotes the ratio; own
    (an area) puts a ratio against our own other calls into the summary's own lines; key names the
    ratio for goals (the row id and key, or the peer)."""
    def cell(ctx, row):
        o = ctx.run.pick(op, base)
        r = ctx.run.ratio(o, peer, base, peer_op, what)
        if r and invert:
            r = (1 / r[0], 1 / r[2], 1 / r[1])
        if r and peer in PEERS:
            ctx.pairs.append((row["id"], row["label"], row.get("area"), PEERS[peer], r, summary and row.get("summary", True)))
        if r:
            name = against or impl_name(peer)
            ctx.ratios[f"{row['id']}/{key or peer}"] = (row["label"], name, r, row.get("area"))
            if own:
                ctx.own.append((own, row["label"], name, r))
        return fmt_ratio(r)
    return cell


def counter(op, name, peer, impl="ours"):
    """A ratio that the benchmark measured itself (its peer beside it, not interleaved): marked †."""
    def cell(ctx, row):
        r = ctx.run.counter_ratio(op, name, impl)
        if r and peer in PEERS:
            ctx.pairs.append((row["id"], row["label"], row.get("area"), PEERS[peer], r, row.get("summary", True)))
            ctx.ratios[f"{row['id']}/{peer}"] = (row["label"], PEERS[peer], r, row.get("area"))
        return fmt_ratio(r) + ("†" if r else "")
    return cell


def text(s):
    return lambda ctx, row: s


def instructions(fn, other=None):
    def cell(ctx, row):
        cg = ctx.run.stages.get("callgrind", {}).get("instructions_per_call", {})
        if fn not in cg:
            return "–"
        if other is None:
            return fmt_count(cg[fn])
        if other not in cg:
            return "–"
        return f"{fmt_count(cg[fn])} / {fmt_count(cg[other])} = {sig3(cg[fn] / cg[other])}×"
    return cell


def row(rid, label, cells, **meta):
    return dict(id=rid, label=label, cells=cells, **meta)


def peer_row(rid, label, op, show="time", area=None, summary=True, peers=("openssl", "gcrypt"), peer_ops=None):
    peer_ops = peer_ops or {}
    cells = [val(op, "ours", show)]
    cells += [val(peer_ops.get(p, op), p, show) for p in peers]
    cells += [ratio(op, p, peer_op=peer_ops.get(p)) for p in peers]
    return row(rid, label, cells, area=area, summary=summary)


PEER_HEADER = ["operation", "ours", "OpenSSL", "libgcrypt", "vs OpenSSL", "vs libgcrypt"]
MIB = "1048576"
SM4_AREAS = {"ecb_enc": "SM4-ECB, 1 MiB", "ecb_dec": "SM4-ECB, 1 MiB", "cbc_dec": "SM4-CBC decryption, 1 MiB",
             "cbc_enc": "SM4-CBC encryption, 1 MiB"}
SM4_MODES = (("ecb_enc", "ECB encrypt"), ("ecb_dec", "ECB decrypt"), ("cbc_dec", "CBC decrypt"),
             ("cbc_enc", "CBC encrypt"))
SM4_LEVELS = (("gfni_avx512", "`gfni_avx512`"), ("gfni_avx2", "`gfni_avx2`"), ("vaes_avx2", "`vaes_avx2`"),
              ("aesni", "`aesni`"), ("reference", "`portable`"))
BASE64_LEVELS = (("3", "AVX-512 VBMI"), ("2", "AVX2"), ("1", "SSSE3"), ("0", "portable"))


def sm4_table():
    rows = []
    for mode, label in SM4_MODES:
        area = SM4_AREAS[mode]
        rows.append(peer_row(f"sm4.{mode}", f"SM4-{label}, 1 MiB", f"BM_Sm4/{mode}/{MIB}", "rate", area))
    for mode, label in SM4_MODES:
        rows.append(peer_row(f"sm4.{mode}.16", f"SM4-{label}, 16 bytes", f"BM_Sm4/{mode}/16", "time",
                             "SM4, 16 bytes (one call)"))
    # GCM: OpenSSL 3.0 has no SM4-GCM, so its column is AES-128-GCM (the speed
    # partners compare with), kept out of the summary's OpenSSL lines.
    for d, label in (("enc", "encrypt"), ("dec", "decrypt")):
        op, aes = f"BM_Sm4Gcm/{d}/{MIB}", f"BM_AesGcm/aes128_{d}/{MIB}"
        rows.append(row(f"sm4.gcm_{d}", f"SM4-GCM {label}, 1 MiB (OpenSSL: AES-128-GCM)", [
            val(op, "ours", "rate"), val(aes, "openssl", "rate"), val(op, "gcrypt", "rate"),
            ratio(op, "openssl", peer_op=aes, summary=False, against="OpenSSL AES-128-GCM", key="openssl_aes"),
            ratio(op, "gcrypt")], area="SM4-GCM, 1 MiB"))
    rows.append(peer_row("sm4.ctr", "SM4-CTR, 1 MiB", f"BM_Sm4Ctr/ctr/{MIB}", "rate", "SM4-CTR, 1 MiB"))
    rows.append(peer_row("sm4.ctr.16", "SM4-CTR, 16 bytes", "BM_Sm4Ctr/ctr/16", "time", "SM4, 16 bytes (one call)"))
    # CCM: OpenSSL 3.0 has none.
    for d, label in (("enc", "encrypt"), ("dec", "decrypt")):
        op = f"BM_Sm4Ccm/ccm_{d}/{MIB}"
        rows.append(row(f"sm4.ccm_{d}", f"SM4-CCM {label}, 1 MiB (OpenSSL: none)", [
            val(op, "ours", "rate"), text("–"), val(op, "gcrypt", "rate"), text("–"), ratio(op, "gcrypt")],
            area="SM4-CCM, 1 MiB"))
    return PEER_HEADER, rows


def sm4_levels_table():
    rows = [row("sm4.levels.best", "the processor's choice", [val(f"BM_Sm4Blocks/{m}_blocks/{MIB}", "ours", "rate")
                                                              for m, _ in SM4_MODES])]
    for lvl, label in SM4_LEVELS:
        rows.append(row(f"sm4.levels.{lvl}", label,
                        [val(f"BM_Sm4Blocks/{m}_{lvl}_blocks/{MIB}", "ours", "rate") for m, _ in SM4_MODES]))
    return ["level"] + [label for _, label in SM4_MODES], rows


def base64_table():
    def best(direction):
        return [f"BM_Base64{direction}/{lvl}" for lvl, _ in BASE64_LEVELS]
    rows = [row("base64.best", "the best level here", [
        val(best("Encode"), "ours", "rate"), ratio(best("Encode"), "openssl", peer_op="BM_Base64Encode"),
        val(best("Decode"), "ours", "rate"), ratio(best("Decode"), "openssl", peer_op="BM_Base64Decode")],
        area="Base64, 1 MiB")]
    for lvl, label in BASE64_LEVELS:
        rows.append(row(f"base64.{lvl}", label, [
            val(f"BM_Base64Encode/{lvl}", "ours", "rate"),
            ratio(f"BM_Base64Encode/{lvl}", "openssl", peer_op="BM_Base64Encode", summary=False),
            val(f"BM_Base64Decode/{lvl}", "ours", "rate"),
            ratio(f"BM_Base64Decode/{lvl}", "openssl", peer_op="BM_Base64Decode", summary=False)]))
    rows.append(row("base64.openssl", "OpenSSL (`EVP_EncodeBlock`, `EVP_DecodeBlock`)", [
        val("BM_Base64Encode", "openssl", "rate"), text(""), val("BM_Base64Decode", "openssl", "rate"), text("")]))
    return ["level", "encode", "vs OpenSSL", "decode (validation included)", "vs OpenSSL"], rows


def envelope_table():
    rows = []
    for op, label, size, show in (("Facade_EnvelopeEncrypt", "`gm_ecb_encrypt_key`", MIB, "rate"),
                                  ("Facade_EnvelopeDecrypt", "`gm_ecb_decrypt_key`", MIB, "rate"),
                                  ("Facade_EnvelopeEncrypt", "`gm_ecb_encrypt_key`", "16", "time"),
                                  ("Facade_EnvelopeDecrypt", "`gm_ecb_decrypt_key`", "16", "time")):
        key = f"{op}/{size}"
        area = "the envelope, 1 MiB" if size == MIB else "the envelope, 16 bytes"
        rows.append(row(f"envelope.{op[14:].lower()}.{size}", f"{label}, {'1 MiB' if size == MIB else '16 bytes'}",
                        [val(key, "ours", show), val(key, "openssl", show), ratio(key, "openssl"),
                         counter(key, "vs_gcrypt", "gcrypt")], area=area))
    for op, label, mode in (("Facade_Sm4CbcKeyEncrypt1MiB", "`sm4_cbc_encrypt_key`, 1 MiB", "cbc_enc"),
                            ("Facade_Sm4CbcKeyDecrypt1MiB", "`sm4_cbc_decrypt_key`, 1 MiB", "cbc_dec")):
        rows.append(row(f"sm4text.{op[16:-4].lower()}", label,
                        [val(op, "ours", "rate"), text(""), counter(op, "vs_openssl", "openssl"),
                         counter(op, "vs_gcrypt", "gcrypt")], area=SM4_AREAS[mode]))
    return ["operation", "ours", "OpenSSL", "vs OpenSSL", "vs libgcrypt"], rows


def sm3_table():
    rows = [peer_row("sm3.16", "SM3, 16 bytes", "bm_sm3/16", "time", "SM3, short messages (16 and 210 bytes)"),
            peer_row("sm3.210", "SM3, 210 bytes (the input of Z)", "bm_sm3/210", "time",
                     "SM3, short messages (16 and 210 bytes)"),
            peer_row("sm3.1m", "SM3, 1 MiB", f"bm_sm3/{MIB}", "rate", "SM3, 1 MiB"),
            peer_row("hmac.1k", "HMAC-SM3, 1 KiB (key set-up included)", "bm_hmac_sm3", "time", "HMAC-SM3, 1 KiB")]
    return PEER_HEADER, rows


SM2_FIXED = "SM2 k·G, key generation, signature"
SM2_VARIABLE = "SM2 k·P, s·G + t·P, verification, encryption, decryption"


def curve_table():
    rows = [peer_row("curve.base_mul", "k·G (fixed base)", "BM_curve_base_mul", area=SM2_FIXED),
            peer_row("curve.keygen_point", "k·G with affine output (the key-generation point)",
                     "BM_curve_keygen_point", area=SM2_FIXED),
            peer_row("curve.point_mul", "k·P (variable base)", "BM_curve_point_mul", area=SM2_VARIABLE),
            peer_row("curve.joint_mul", "s·G + t·P (public data)", "BM_curve_joint_mul", area=SM2_VARIABLE),
            row("curve.point_mul_kept", "k·P from a kept key's tables",
                [val("BM_curve_point_mul_kept"), text(""), text(""), text(""), text("")]),
            row("curve.joint_mul_kept", "s·G + t·P from a kept key's tables",
                [val("BM_curve_joint_mul_kept"), text(""), text(""), text(""), text("")])]
    return PEER_HEADER, rows


def sm2_table():
    rows = [peer_row("sm2.keygen", "`ZelvoSM2KeyGen`", "SM2_KeyGen", area=SM2_FIXED),
            peer_row("sm2.sign", "`ZelvoSM2Sign` (32-byte e)", "SM2_Sign", area=SM2_FIXED),
            peer_row("sm2.verify", "`ZelvoSM2Verify`", "SM2_Verify", area=SM2_VARIABLE),
            peer_row("sm2.encrypt", "`ZelvoSM2Encrypt`, 32 bytes", "SM2_Encrypt32", area=SM2_VARIABLE),
            peer_row("sm2.decrypt", "`ZelvoSM2Decrypt`, 32 bytes", "SM2_Decrypt32", area=SM2_VARIABLE),
            row("sm2.keyx", "whole key agreement with confirmation (both parties)",
                [val("SM2_KeyExchange"), text("–"), val("SM2_KeyExchange", "gcrypt"), text("–"),
                 ratio("SM2_KeyExchange", "gcrypt")], area="SM2 key agreement (both parties)"),
            row("sm2.ecdh_openssl", "for scale: OpenSSL's plain ECDH on the curve, two parties (half the point work)",
                [text(""), val("SM2curve_ECDH_two_parties", "openssl"), text(""), text(""), text("")])]
    return PEER_HEADER, rows


def facade_table():
    rows = []
    for op, label, core in (("Facade_Sign32", "`sign_key1`", "`sm3_e` + `ZelvoSM2Sign`"),
                            ("Facade_Verify32", "`verify_key1`", "`sm3_e` + `ZelvoSM2Verify`"),
                            ("Facade_Encrypt32", "`encrypt_key`", "`ZelvoSM2Encrypt`"),
                            ("Facade_Decrypt32", "`decrypt_key`", "`ZelvoSM2Decrypt`")):
        rows.append(row(f"facade.{op[7:].lower()}", f"{label}, 32 bytes",
                        [val(op), text(core), val(op, "core"), ratio(op, "core", invert=True)]))
    return ["text call", "ours", "the core calls it wraps", "their time", "text call / core calls"], rows


def field_table():
    rows = [row("field.mul", "field product (one chain)", [val("BM_curve_fe_mul")]),
            row("field.mul4", "field product, each of four independent chains",
                [val("BM_curve_fe_mul_throughput", per=4)]),
            row("field.sqr", "field squaring (one chain)", [val("BM_curve_fe_sqr")]),
            row("field.inv", "field inversion (safegcd)", [val("BM_curve_fe_inv")]),
            row("field.scalar_inv", "inversion modulo n (safegcd)", [val("BM_curve_scalar_inverse")])]
    return ["operation", "time"], rows


def kept_table():
    rows = []
    for op, label, one_shot, fn, kept_fn in (
            ("SM2Kept_Sign32", "sign", "`sign_key`", "sign_key", "mvt_sm2_key_sign"),
            ("SM2Kept_Verify32", "verify", "`verify_key`", "verify_key", "mvt_sm2_key_verify"),
            ("SM2Kept_Encrypt32", "encrypt", "`encrypt_key`", "encrypt_key", "mvt_sm2_key_encrypt"),
            ("SM2Kept_Decrypt32", "decrypt", "`decrypt_key`", "decrypt_key", "mvt_sm2_key_decrypt")):
        rows.append(row(f"kept.{label}", f"{label}, 32-byte message",
                        [val(op), text(one_shot), val(op, "facade"), ratio(op, "facade"), instructions(fn, kept_fn),
                         ratio(op, "openssl"), ratio(op, "gcrypt")],
                        area="SM2 signature, kept key" if label == "sign" else
                        "SM2 verification, encryption, decryption, kept key"))
    rows.append(row("kept.new", "`mvt_sm2_key_new`", [val("SM2Kept_New"), text(""), text(""), text(""),
                                                      instructions("mvt_sm2_key_new"), text(""), text("")]))
    return ["operation", "kept key", "one-shot call", "its time", "kept vs one-shot",
            "instructions one-shot / kept", "kept vs OpenSSL", "kept vs libgcrypt"], rows


def threads_table(run):
    counts = sorted({int(op.rsplit(":", 1)[1]) for op in run.index if op.startswith("SM2KeptThreads_Sign32/")})
    one = "SM2KeptThreads_Sign32/real_time/threads:1"
    rows = []
    for n in counts:
        op = f"SM2KeptThreads_Sign32/real_time/threads:{n}"
        scale = n > 1 and 1 in counts
        rows.append(row(f"threads.{n}", f"{n} thread{'s' if n > 1 else ''}", [
            val(op, "ours", "items"),
            ratio(op, "ours", peer_op=one, what="items", against="one thread", key="one") if scale else text(""),
            val(op, "facade", "items"),
            ratio(op, "facade", base="facade", peer_op=one, what="items", against="one thread",
                  key="facade_one") if scale else text(""),
            ratio(op, "facade", what="items", against="`sign_key` on as many threads")],
            area="SM2 signing with one kept key shared by threads"))
    return ["one key, signing on", "kept key (signatures per second in all)", "against one thread",
            "`sign_key` on as many threads", "against one thread", "kept vs `sign_key`"], rows


def size_text(n):
    for unit, scale in (("MiB", 2**20), ("KiB", 2**10)):
        if n >= scale and n % scale == 0:
            return f"{n // scale} {unit}"
    return f"{n} bytes"


SM3_HEADLINE = "bm_sm3_batch/16/1024"  # the shape the summary quotes


def sm3_batch_table(run):
    """mvt_sm3_batch beside single calls and the peers, one row per batch shape the run has."""
    def shape(op):
        nums = [int(n) for n in op.split("/")[1:] if n.isdigit()]
        return (op.split("/")[0], nums)
    ops = sorted((op for op in run.index if op.startswith(("bm_sm3_batch/", "bm_sm3_lanes8/"))), key=shape)
    if not ops:
        return None
    impls = [i for i in ("single", "openssl", "cryptomb") if any(i in run.index[op] for op in ops)]
    rows = []
    for op in ops:
        family, nums = shape(op)
        count = nums[0]
        label = f"{count} message{'s' if count != 1 else ''}" + (f" of {size_text(nums[1])}" if len(nums) > 1 else "")
        if family == "bm_sm3_lanes8":
            label += " (the AVX2 lanes forced)"
        own = "SM3, one call against single calls, per message" if op == SM3_HEADLINE else None
        cells = [val(op, "ours", "per_item"), val(op, "ours", "rate")]
        cells += [val(op, i, "per_item") for i in impls]
        cells += [ratio(op, i, what="per_item", own=own if i == "single" else None,
                        against="`ZelvoSM3` each" if i == "single" else None) for i in impls]
        rows.append(row(f"sm3batch.{slug(op)}", label, cells, area="SM3 batches (`mvt_sm3_batch`), per message"))
    header = (["batch", "ours, per message", "ours, throughput"] + [f"{impl_name(i)}, per message" for i in impls]
              + [f"vs {impl_name(i)}" for i in impls])
    return header, rows


SM2_BATCH_AREA = "SM2 batches of 64, per request"
SM2_BATCH_OWN = "SM2, a batch of 64 against single calls, per request"
# id, request, the batch (whose single calls share its name), the single call, its benchmark where it
# has a name of its own, crypto_mb's benchmark, what crypto_mb's does short of ours.
SM2_BATCH_ROWS = (
    ("verify", "verification", "SM2Batch_Verify32", "`verify_key1`", None, "SM2Batch_Verify32", ""),
    ("keysign", "signature, kept key", "SM2Batch_KeySign32", "`sign_key`", None, "SM2Batch_KeySign32", ""),
    ("keysign_kept", "signature, kept key", "SM2Batch_KeySign32", "`mvt_sm2_key_sign`",
     "SM2Batch_KeptSign32", None, ""),
    ("keydecrypt", "decryption of 32 bytes, kept key", "SM2Batch_KeyDecrypt32", "`decrypt_key`", None,
     "SM2Batch_Ecdh", "d·P alone"),
    ("keygen", "key pair", "SM2Batch_Keygen", "`sm2_keygen`", None, "SM2Batch_PublicKey", "d·G alone"),
    ("keyverify", "verification, kept key", "SM2Batch_KeyVerify32", "`mvt_sm2_key_verify`", None, None, ""),
)


def sm2_batch_table(run):
    """The SM2 batch calls per request, beside the single calls they stand for and crypto_mb's batches."""
    if not any(op.startswith("SM2Batch_") and "ours" in impls for op, impls in run.index.items()):
        return None
    with_mb = any("cryptomb" in run.index.get(r[5], {}) for r in SM2_BATCH_ROWS if r[5])
    rows = []
    for rid, label, op, single, single_op, mb_op, mb_short in SM2_BATCH_ROWS:
        cells = [val(op, "ours", "per_item"), text(single), val(single_op or op, "single", "per_item"),
                 ratio(op, "single", peer_op=single_op, what="per_item", against=single, own=SM2_BATCH_OWN)]
        if with_mb:
            if mb_op:
                note = f" ({mb_short})" if mb_short else ""
                cells += [val(mb_op, "cryptomb", "per_item", note=note),
                          ratio(op, "cryptomb", peer_op=mb_op, what="per_item",
                                against="crypto_mb" + (f" ({mb_short})" if mb_short else ""))]
            else:
                cells += [text(""), text("")]
        rows.append(row(f"sm2batch.{rid}", label, cells, area=SM2_BATCH_AREA))
    header = ["request", "batch of 64, per request", "single call", "its time", "batch vs single call"]
    if with_mb:
        header += ["crypto_mb, 8 a call, per request", "batch vs crypto_mb"]
    return header, rows


# Shapes of the lane benchmarks: chains of 8 lanes (negative: of 16, two groups of 8 in each
# instruction); the point operations' argument is the lanes of a pass.
LANE_SHAPES = {"1": "8", "2": "2 × 8", "4": "4 × 8", "-2": "16", "-4": "2 × 16", "8": "8", "16": "16"}
# id, operation, the lanes' benchmark, its shapes, the 4 × 64-bit benchmark, what that one is
LANE_ROWS = (
    ("fe_mul", "field product, throughput", "BM_lanes_ifma_fe_mul_throughput", ("1", "2", "4", "-2", "-4"),
     "BM_curve_fe_mul_throughput", "four chains"),
    ("fe_sqr", "field squaring, throughput", "BM_lanes_ifma_fe_sqr_throughput", ("1", "2", "4", "-2", "-4"),
     "BM_curve_fe_sqr", "one chain"),
    ("point_double", "point doubling", "BM_lanes_ifma_point_double", ("1", "2", "-2"),
     "BM_curve_point_double", "one chain"),
    ("base_mul", "k·G, affine", "BM_lanes_ifma_base_mul", ("8", "16"), "BM_curve_keygen_point", ""),
    ("point_mul", "k·P, affine", "BM_lanes_ifma_point_mul", ("8", "16"), "BM_curve_point_mul_affine", ""),
    ("joint_mul", "s·G + t·P (public data)", "BM_lanes_ifma_joint_mul", ("8", "16"),
     "BM_curve_joint_mul_affine", "affine"),
    ("base_mul_one", "one k·G spread over the lanes, affine", "BM_lanes_ifma_base_mul_one", (None,),
     "BM_curve_keygen_point", ""),
)


def fastest(run, ops, impl, what):
    """The shape with the smallest figure (the first when none has figures)."""
    timed = [(median(run.per_pass(op, impl, what)), op) for op in ops if run.has(op, impl)]
    return min(timed)[1] if timed else ops[0]


def lanes_table(run):
    """The IFMA lanes' arithmetic beside the 4 x 64-bit code, per item (a lane's result)."""
    if not any(op.startswith("BM_lanes_ifma_") for op in run.index):
        return None
    rows = []
    for rid, label, family, shapes, scalar_op, scalar_what in LANE_ROWS:
        ops = [f"{family}/{sh}" if sh else family for sh in shapes]
        best = fastest(run, ops, None, "per_item")
        best_shape = best.rsplit("/", 1)[1] if shapes[0] else None

        def each(ctx, r, ops=ops):
            parts = [f"{LANE_SHAPES[op.rsplit('/', 1)[1]]}: {shown('per_item', v)}" for op in ops
                     if (v := ctx.run.value(op, None, "per_item")) is not None]
            return ", ".join(parts) or "–"
        note = f" ({scalar_what})" if scalar_what else ""
        shape = "–" if not run.has(best, None) else f"{LANE_SHAPES[best_shape]} lanes" if best_shape else "8 lanes"
        cells = [val(best, None, "per_item"), text(shape),
                 each if len(ops) > 1 else text(""), val(scalar_op, "ours", "per_item", note=note),
                 ratio(best, "ours", base=None, peer_op=scalar_op, what="per_item",
                       against="the 4 × 64-bit code", key="scalar") if rid != "fe_sqr" else text("")]
        rows.append(row(f"lanes.{rid}", label, cells))
    return ["operation", "lanes, per item", "fastest shape", "each shape (lanes in flight)",
            "4 × 64-bit limbs, per item", "lanes vs 4 × 64-bit"], rows


# Windows: mvt_bench_windows. Ratios pair runs of the same pair index.
WIN_SIDES = (("linux", "Linux x86-64"), ("win64", "Windows x86-64"), ("win32", "Windows i686"))


def slug(s):
    return re.sub(r"[^a-z0-9]+", "_", s.lower()).strip("_")


def _win_rows(ops, shown, per_run, rng, ctx):
    for op in ops:
        cells = [op, shown(op, "linux"), shown(op, "win64")]
        lin, win = per_run("linux", op, "ours"), per_run("win64", op, "ours")
        cells.append(fmt_ratio(rng([b / a for a, b in zip(lin, win) if a and b])))
        for side in ("linux", "win64", "win32"):
            if side == "win32":
                cells.append(shown(op, "win32"))
            ours, peer = per_run(side, op, "ours"), per_run(side, op, "gcrypt")
            r = rng([p / o for o, p in zip(ours, peer) if o and p])
            if r:
                area = None if side == "linux" else f"{dict(WIN_SIDES)[side]}, every case (libgcrypt's MinGW-w64 build)"
                ctx.pairs.append((f"windows.{slug(op)}.{side}", f"{op}, {dict(WIN_SIDES)[side]}", area, "libgcrypt", r,
                                  side != "linux"))
            cells.append(fmt_ratio(r))
        yield cells


ARCH_LABELS = {
    "sign_key": "`sign_key`", "verify_key": "`verify_key`", "encrypt_key_32B": "`encrypt_key`, 32 bytes",
    "decrypt_key_32B": "`decrypt_key`, 32 bytes", "kept_sign": "`mvt_sm2_key_sign`",
    "kept_verify": "`mvt_sm2_key_verify`", "kept_encrypt_32B": "`mvt_sm2_key_encrypt`, 32 bytes",
    "kept_decrypt_32B": "`mvt_sm2_key_decrypt`, 32 bytes", "kept_new": "`mvt_sm2_key_new`",
    "envelope_encrypt_1MiB": "`gm_ecb_encrypt_key`, 1 MiB", "envelope_decrypt_1MiB": "`gm_ecb_decrypt_key`, 1 MiB",
    "sm3_1MiB": "SM3, 1 MiB", "sm4_ecb_raw_1MiB": "SM4-ECB mode loop, 1 MiB",
    "envelope_encrypt_16B": "`gm_ecb_encrypt_key`, 16 bytes", "envelope_decrypt_16B": "`gm_ecb_decrypt_key`, 16 bytes",
    "setkey_block_base64_16B": "key schedule + one block + Base64 of 16 bytes",
    "verify_batch_64": "`mvt_sm2_verify_batch` of 64, per request",
    "kept_sign_batch_64": "`mvt_sm2_key_sign_batch` of 64, per request",
    "kept_decrypt_batch_64_32B": "`mvt_sm2_key_decrypt_batch` of 64 × 32 bytes, per request",
    "keygen_batch_64": "`mvt_sm2_keygen_batch` of 64, per request",
}


def arch_table(run, ctx):
    a = run.stages.get("arch", {})
    passes = [{side: dict(pairs) for side, pairs in p.items()} for p in a.get("passes", [])]
    if not passes:
        return None
    ops = []
    for p in a["passes"]:
        for pairs in p.values():
            ops += [o for o, _ in pairs if o not in ops]
    def us(side, op):
        return median([p.get(side, {}).get(op) for p in passes])
    def ratio_cell(num, den, op):
        rs = [p.get(num, {}).get(op, 0) / p[den][op] for p in passes if p.get(den, {}).get(op) and p.get(num, {}).get(op)]
        if not rs:
            return "–"
        r = (median(rs), min(rs), max(rs))
        where = "under Wine" if num.endswith("wine") else "on Linux"
        ctx.ratios[f"arch.{op}/{num}"] = (f"{ARCH_LABELS.get(op, f'`{op}`')}, the i686 build's time over the x86-64 "
                                          f"build's ({where})", "", r, None)
        return fmt_ratio(r)
    rows = []
    for op in ops:
        rows.append([ARCH_LABELS.get(op, f"`{op}`")] + [fmt_time(us(side, op) * 1e3 if us(side, op) else None)
                                                        for side, _ in ARCH_BUILDS]
                    + [ratio_cell("i686_linux", "x86_64_linux", op), ratio_cell("i686_wine", "x86_64_wine", op)])
    return md_table(["operation", "x86-64 Linux", "x86-64 Wine", "i686 Linux", "i686 Wine",
                     "i686 / x86-64, Linux (time)", "i686 / x86-64, Wine (time)"], rows)


CALLGRIND_OF = {"sign_key": "sign_key", "verify_key": "verify_key", "encrypt_key_32B": "encrypt_key",
               "decrypt_key_32B": "decrypt_key", "kept_sign": "mvt_sm2_key_sign", "kept_verify": "mvt_sm2_key_verify",
               "kept_encrypt_32B": "mvt_sm2_key_encrypt", "kept_decrypt_32B": "mvt_sm2_key_decrypt"}


def aarch64_table(run):
    per_cpu = {cpu: dict(pairs) for cpu, pairs in run.stages.get("aarch64", {}).get("instructions_per_call", {}).items()}
    if not per_cpu:
        return "*No figures.*"
    ops = [op for op, _ in run.stages["aarch64"]["instructions_per_call"].get(AARCH64_CPUS[0], [])]
    x86 = run.stages.get("callgrind", {}).get("instructions_per_call", {})

    def count(n, op):
        if n is None:
            return "–"
        return fmt_count(n) + (f" ({sig3(n / 2**20)} a byte)" if op.endswith("1MiB") else "")
    rows = []
    for op in ops:
        with_sm, without = per_cpu.get("max", {}).get(op), per_cpu.get("cortex-a72", {}).get(op)
        ref = x86.get(CALLGRIND_OF.get(op, ""))
        rows.append([ARCH_LABELS.get(op, f"`{op}`"), count(with_sm, op), count(without, op),
                     f"{sig3(without / with_sm)}×" if with_sm and without else "–",
                     fmt_count(ref) if ref else "–",
                     f"{sig3(with_sm / ref)}×" if ref and with_sm else "–"])
    return md_table(["operation", "aarch64, SM3/SM4 instructions (`-cpu max`)", "aarch64 without them (`cortex-a72`)",
                     "without / with", "x86-64 (callgrind)", "aarch64 / x86-64"], rows)


def other_table(run, ctx):
    rows = []
    for op in run.index:
        impls = run.index[op]
        if all((op, impl) in run.used for impl in impls):
            continue
        base = "ours" if "ours" in impls else None
        # Per item where every implementation counts items (a batch beside single calls).
        counted = [i for i in impls if run.has(op, i)]
        what = "per_item" if len(counted) > 1 and all(run.value(op, i, "items") for i in counted) else "time"
        shown_vals, ratios = [], []
        for impl in sorted(impls, key=lambda i: (i != "ours", i is None, str(i))):
            name = "ours" if impl in (None, "ours") else PEERS.get(impl, OURS_OTHER.get(impl, impl))
            v = run.value(op, impl, what)
            err = run.error(op, impl)
            rate = run.value(op, impl, "rate")
            items = run.value(op, impl, "items")
            if v is None:
                shown_vals.append(f"{name}: {'skipped: ' + err if err else '–'}")
                continue
            extra = f", {fmt_rate(rate)}" if rate else (f", {fmt_items(items)}" if items else "")
            shown_vals.append(f"{name} {fmt_time(v)}{' an item' if what == 'per_item' else ''}{extra}")
            if base and impl not in ("ours", None):
                r = run.ratio(op, impl, what=what)
                if r:
                    ratios.append(f"vs {name} {fmt_ratio(r)}")
                    if impl in PEERS:
                        ctx.pairs.append((f"other.{slug(op)}.{impl}", f"`{op}`", None, PEERS[impl], r, True))
        rows.append([f"`{op}`", "; ".join(shown_vals), "; ".join(ratios) or "–"])
    if not rows:
        return "Every benchmark of this run has its place in a table above."
    return md_table(["operation", "figures (CPU time per call, or per item)", "ratios (the other's time over ours)"],
                    rows)


TABLES = {
    "sm4": sm4_table, "sm4_levels": sm4_levels_table, "base64": base64_table, "envelope": envelope_table,
    "sm3": sm3_table, "curve": curve_table, "sm2": sm2_table, "facade": facade_table, "field": field_table,
    "kept": kept_table,
}


def render_rows(ctx, spec):
    header, rows = spec
    body = [[r["label"]] + [c(ctx, r) for c in r["cells"]] for r in rows]
    return md_table(header, body)


def windows_table_text(run, ctx):
    w = run.stages.get("windows", {})
    runs = w.get("runs")
    if not runs:
        return "*No figures.*"

    def per_run(side, op, impl):
        return [next((ns for o, i, ns in r if o == op and i == impl), None) for r in runs.get(side, [])]

    def rng(xs):
        xs = [x for x in xs if x]
        return (median(xs), min(xs), max(xs)) if xs else None

    def shown(op, side):
        ns = median(per_run(side, op, "ours"))
        if ns is None:
            return "–"
        size = re.search(r"(\d+) MiB", op)
        return fmt_rate(int(size[1]) * 2**20 / ns * 1e9) if size else fmt_time(ns)

    ops = []
    for r in runs.get("linux", []):
        ops += [o for o, i, _ in r if i == "ours" and o not in ops]
    return md_table(["operation (ours)", "Linux x86-64", "Windows x86-64", "Windows / Linux (time)",
                     "vs libgcrypt, Linux", "vs libgcrypt, Windows x86-64", "Windows i686",
                     "vs libgcrypt, Windows i686"], list(_win_rows(ops, shown, per_run, rng, ctx)))
