#include "Update/Ed25519FileCheck.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include "Update/UpdateError.h"

namespace welm::ed25519_file_check {

namespace {

using Number = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using Context = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;
using Group = std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)>;
using Point = std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)>;

constexpr std::size_t kChunkBytes = 1024 * 1024;

// The encoding of the base point: y = 4/5, x even.
constexpr unsigned char kBaseEncoded[32] = {0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                            0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                            0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};

Number number() { return Number(BN_new(), BN_free); }

Number decimal(const char* text) {
  BIGNUM* out = nullptr;
  BN_dec2bn(&out, text);
  return Number(out, BN_free);
}

Number littleEndian(const unsigned char* bytes, int length) {
  return Number(BN_lebin2bn(bytes, length, nullptr), BN_free);
}

// The field, the curve constants and the group order, built once per check.
struct Curve {
  Context ctx{BN_CTX_new(), BN_CTX_free};
  Number p = number();
  Number d = number();         // of the twisted Edwards form
  Number rootOf486664 = number();  // a square root of -486664, for the map to Montgomery form
  Number aThird = number();    // A/3 of the Montgomery form, A = 486662
  Number order = decimal("7237005577332262213973186563042994240857116359379907606001950938285454250989");  // L
  Group group{nullptr, EC_GROUP_free};

  Curve() {
    BN_CTX* c = ctx.get();
    BN_set_bit(p.get(), 255);
    BN_sub_word(p.get(), 19);
    // d = -121665 / 121666
    Number num = number(), den = number();
    BN_set_word(num.get(), 121665);
    BN_sub(num.get(), p.get(), num.get());
    BN_set_word(den.get(), 121666);
    BN_mod_inverse(den.get(), den.get(), p.get(), c);
    BN_mod_mul(d.get(), num.get(), den.get(), p.get(), c);
    Number minus = number();
    BN_set_word(minus.get(), 486664);
    BN_sub(minus.get(), p.get(), minus.get());
    BN_mod_sqrt(rootOf486664.get(), minus.get(), p.get(), c);
    // Short Weierstrass form of v^2 = u^3 + A u^2 + u: a = (3 - A^2)/3, b = (2A^3 - 9A)/27.
    Number A = number(), three = number(), inv3 = number(), inv27 = number(), a = number(), b = number(),
           t = number();
    BN_set_word(A.get(), 486662);
    BN_set_word(three.get(), 3);
    BN_mod_inverse(inv3.get(), three.get(), p.get(), c);
    BN_set_word(t.get(), 27);
    BN_mod_inverse(inv27.get(), t.get(), p.get(), c);
    BN_mod_mul(aThird.get(), A.get(), inv3.get(), p.get(), c);
    BN_mod_sqr(t.get(), A.get(), p.get(), c);
    BN_mod_sub(a.get(), three.get(), t.get(), p.get(), c);
    BN_mod_mul(a.get(), a.get(), inv3.get(), p.get(), c);
    BN_mod_mul(t.get(), t.get(), A.get(), p.get(), c);  // A^3
    BN_mod_lshift1(t.get(), t.get(), p.get(), c);       // 2A^3
    Number nineA = number();
    BN_set_word(nineA.get(), 9 * 486662);
    BN_mod_sub(b.get(), t.get(), nineA.get(), p.get(), c);
    BN_mod_mul(b.get(), b.get(), inv27.get(), p.get(), c);
    group.reset(EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), c));
    if (!group) return;
    // OpenSSL multiplies only on groups that know their order: the base point's, times 8.
    const auto base = decode(kBaseEncoded);
    Number cofactor = number();
    BN_set_word(cofactor.get(), 8);
    if (!base || EC_GROUP_set_generator(group.get(), base->get(), order.get(), cofactor.get()) != 1) group.reset();
  }

  // The point an encoding names, on the Weierstrass form; none when it names no point, is not
  // canonical, or is one of the two points with x = 0 (small order, never part of a signature).
  std::optional<Point> decode(const unsigned char encoded[32]) const {
    BN_CTX* c = ctx.get();
    unsigned char bytes[32];
    std::copy(encoded, encoded + 32, bytes);
    const bool xOdd = (bytes[31] & 0x80) != 0;
    bytes[31] &= 0x7f;
    Number y = littleEndian(bytes, 32);
    if (!y || BN_cmp(y.get(), p.get()) >= 0) return std::nullopt;
    // x^2 = (y^2 - 1) / (d y^2 + 1)
    Number y2 = number(), num = number(), den = number(), x = number(), one = number();
    BN_one(one.get());
    BN_mod_sqr(y2.get(), y.get(), p.get(), c);
    BN_mod_sub(num.get(), y2.get(), one.get(), p.get(), c);
    BN_mod_mul(den.get(), d.get(), y2.get(), p.get(), c);
    BN_mod_add(den.get(), den.get(), one.get(), p.get(), c);
    if (BN_mod_inverse(den.get(), den.get(), p.get(), c) == nullptr) return std::nullopt;
    BN_mod_mul(num.get(), num.get(), den.get(), p.get(), c);
    if (BN_is_zero(num.get())) return std::nullopt;
    if (BN_mod_sqrt(x.get(), num.get(), p.get(), c) == nullptr) return std::nullopt;
    // BN_mod_sqrt does not prove that a root exists.
    Number check = number();
    BN_mod_sqr(check.get(), x.get(), p.get(), c);
    if (BN_cmp(check.get(), num.get()) != 0) return std::nullopt;
    if (BN_is_odd(x.get()) != xOdd) BN_sub(x.get(), p.get(), x.get());
    // Montgomery: u = (1 + y) / (1 - y), v = sqrt(-486664) u / x; then X = u + A/3, Y = v.
    Number u = number(), v = number(), t = number();
    BN_mod_sub(t.get(), one.get(), y.get(), p.get(), c);
    if (BN_mod_inverse(t.get(), t.get(), p.get(), c) == nullptr) return std::nullopt;
    BN_mod_add(u.get(), one.get(), y.get(), p.get(), c);
    BN_mod_mul(u.get(), u.get(), t.get(), p.get(), c);
    if (BN_mod_inverse(t.get(), x.get(), p.get(), c) == nullptr) return std::nullopt;
    BN_mod_mul(v.get(), rootOf486664.get(), u.get(), p.get(), c);
    BN_mod_mul(v.get(), v.get(), t.get(), p.get(), c);
    BN_mod_add(u.get(), u.get(), aThird.get(), p.get(), c);
    Point point(EC_POINT_new(group.get()), EC_POINT_free);
    if (!point || EC_POINT_set_affine_coordinates(group.get(), point.get(), u.get(), v.get(), c) != 1) {
      return std::nullopt;
    }
    return point;
  }
};

// SHA-512 of R, A and the file's bytes, read a piece at a time.
std::array<unsigned char, 64> challengeHash(const std::filesystem::path& file, const unsigned char* r,
                                            const unsigned char* key) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!in) throw UpdateError("cannot read " + file.string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha512(), nullptr) != 1) throw UpdateError("cannot hash the update");
  EVP_DigestUpdate(digest.get(), r, 32);
  EVP_DigestUpdate(digest.get(), key, 32);
  std::vector<unsigned char> chunk(kChunkBytes);
  for (;;) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in.get());
    if (n > 0) EVP_DigestUpdate(digest.get(), chunk.data(), n);
    if (n < chunk.size()) break;
  }
  if (std::ferror(in.get())) throw UpdateError("cannot read " + file.string());
  std::array<unsigned char, 64> out{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(digest.get(), out.data(), &length);
  return out;
}

}  // namespace

bool verify(const std::filesystem::path& file, const std::array<unsigned char, 64>& signature,
            const std::array<unsigned char, 32>& publicKey) {
  const Curve curve;
  if (!curve.group) throw UpdateError("cannot check the update's signature");
  BN_CTX* c = curve.ctx.get();
  Number s = littleEndian(signature.data() + 32, 32);
  if (!s || BN_cmp(s.get(), curve.order.get()) >= 0) return false;
  const auto a = curve.decode(publicKey.data());
  const auto r = curve.decode(signature.data());
  if (!a || !r) return false;
  const auto hash = challengeHash(file, signature.data(), publicKey.data());
  Number k = littleEndian(hash.data(), 64);
  BN_nnmod(k.get(), k.get(), curve.order.get(), c);
  // [S]B = R + [k]A
  Point left(EC_POINT_new(curve.group.get()), EC_POINT_free);
  Point right(EC_POINT_new(curve.group.get()), EC_POINT_free);
  if (EC_POINT_mul(curve.group.get(), left.get(), s.get(), nullptr, nullptr, c) != 1 ||
      EC_POINT_mul(curve.group.get(), right.get(), nullptr, a->get(), k.get(), c) != 1 ||
      EC_POINT_add(curve.group.get(), right.get(), right.get(), r->get(), c) != 1) {
    return false;
  }
  return EC_POINT_cmp(curve.group.get(), left.get(), right.get(), c) == 0;
}

}  // namespace welm::ed25519_file_check
