/*
 * Converts text between UTF-8 and UTF-16, holds tagged automation values and references, and
 * stores typed arrays in flat vectors. A Variant's tag decides which storage counts: the union for
 * numbers and reference pointers, or one of the smart pointers for strings, arrays and objects.
 * The factories set tag and storage together, and the typed accessors test the tag before reading.
 * Dereference turns a reference into an independent value. SafeArray::Create checks the type,
 * bounds and size once, and element access then checks only the stored type and the offset.
 */
#include "platform/automation/variant.h"

#include <cmath>
#include <limits>
#include <utility>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point up to 0x10FFFF that is no surrogate, which ToUtf8 ensures. Each
// continuation byte carries six bits: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // The offset leaves 20 bits, split ten and ten over the two surrogates. 0x1F600 becomes
    // 0xF600, then D83D DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// One code point from UTF-8 at text[i]; advances i. Overlong forms, surrogates and truncated
// sequences give the replacement character and consume one byte.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  char32_t c = 0;
  // The smallest code point that needs this length; a smaller result is an overlong form. C0 80
  // would decode to 0, below 0x80, and is refused.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte or a byte from F8 up cannot start a sequence.
    ++i;
    return kReplacement;
  }
  // The last byte needed is at i + extra. A three-byte lead at index 4 of a six-byte text needs
  // index 6 and is refused.
  if (i + extra >= text.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Skipping only the lead byte lets the next one be decoded by itself: E2 41 42 gives the
      // replacement character, then A and B.
      ++i;
      return kReplacement;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // The bit patterns alone would let through values above Unicode's end, such as F4 90 80 80 for
  // 0x110000, and surrogates, which UTF-8 does not encode.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += extra + 1;
  return c;
}

// A null vector means that the array stores another element type, so a wrong type and a bad offset
// end the same way.
template <typename T>
std::optional<T> ElementOf(const std::vector<T>* v, size_t offset) {
  if (v == nullptr || offset >= v->size()) return std::nullopt;
  return (*v)[offset];
}

template <typename T>
bool PutElement(std::vector<T>* v, size_t offset, T value) {
  if (v == nullptr || offset >= v->size()) return false;
  (*v)[offset] = std::move(value);
  return true;
}

}  // namespace

Bstr Bstr::FromUtf8(std::string_view text) {
  std::u16string out;
  // One byte of input gives at most one UTF-16 unit, even when it is replaced, so this reserve
  // suffices.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) AppendUtf16(out, DecodeUtf8(text, i));
  return Bstr(std::move(out));
}

std::string Bstr::ToUtf8() const {
  std::string out;
  out.reserve(units_.size());
  for (size_t i = 0; i < units_.size(); ++i) {
    char32_t c = units_[i];
    // A high surrogate counts as a pair only if a low one follows. D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600, and the extra increment skips the second unit.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units_.size() && units_[i + 1] >= 0xDC00 &&
        units_[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units_[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// ---- Variant ----

Variant::Variant() { u_.ref = nullptr; }
// Defaulted here because destroying the SafeArray pointer needs the complete type, which the
// header defines after Variant. A reference's target is not freed.
Variant::~Variant() = default;

Variant::Variant(const Variant& other) { CopyFrom(other); }

Variant::Variant(Variant&& other) noexcept
    : vt_(other.vt_),
      u_(other.u_),
      str_(std::move(other.str_)),
      array_(std::move(other.array_)),
      object_(std::move(other.object_)) {
  // The source becomes VT_EMPTY, or its tag would still promise a string or array that has moved
  // away.
  other.vt_ = VT_EMPTY;
  other.u_.ref = nullptr;
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // The copy is finished before the old contents go. If it throws, this variant is unchanged,
    // and a source inside this variant's own array is still alive while it is read.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    vt_ = other.vt_;
    u_ = other.u_;
    str_ = std::move(other.str_);
    array_ = std::move(other.array_);
    object_ = std::move(other.object_);
    other.vt_ = VT_EMPTY;
    other.u_.ref = nullptr;
  }
  return *this;
}

// Expects a freshly constructed variant: a string or array already held would stay when the other
// has none. Strings and arrays are cloned, while the object and a reference's target are shared.
void Variant::CopyFrom(const Variant& other) {
  vt_ = other.vt_;
  u_ = other.u_;
  if (other.str_) str_ = std::make_unique<Bstr>(*other.str_);
  if (other.array_) array_ = std::make_unique<SafeArray>(*other.array_);
  object_ = other.object_;
}

Variant Variant::Missing() { return Error(DISP_E_PARAMNOTFOUND); }

Variant Variant::Error(HResult scode) {
  Variant v;
  v.vt_ = VT_ERROR;
  v.u_.scode = scode;
  return v;
}

Variant Variant::I2(int16_t value) {
  Variant v;
  v.vt_ = VT_I2;
  v.u_.i2 = value;
  return v;
}

Variant Variant::I4(int32_t value) {
  Variant v;
  v.vt_ = VT_I4;
  v.u_.i4 = value;
  return v;
}

Variant Variant::R4(float value) {
  Variant v;
  v.vt_ = VT_R4;
  v.u_.r4 = value;
  return v;
}

Variant Variant::R8(double value) {
  Variant v;
  v.vt_ = VT_R8;
  v.u_.r8 = value;
  return v;
}

Variant Variant::Bool(bool value) {
  Variant v;
  v.vt_ = VT_BOOL;
  // True is stored as -1, all 16 bits set, in the same union member that I2 uses; the tag tells
  // them apart.
  v.u_.i2 = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

Variant Variant::Colour(uint32_t value) {
  Variant v;
  v.vt_ = VT_COLOR;
  v.u_.ui4 = value;
  return v;
}

Variant Variant::Str(Bstr value) {
  Variant v;
  v.vt_ = VT_BSTR;
  v.str_ = std::make_unique<Bstr>(std::move(value));
  return v;
}

Variant Variant::Str(std::string_view utf8) { return Str(Bstr::FromUtf8(utf8)); }

Variant Variant::Array(SafeArray array) {
  Variant v;
  // The element type has to be read before the next line moves the array away. An array of doubles
  // gets the tag 0x2005.
  v.vt_ = static_cast<VarType>(VT_ARRAY | array.element_type());
  v.array_ = std::make_unique<SafeArray>(std::move(array));
  return v;
}

Variant Variant::Object(std::shared_ptr<AutomationObject> object) {
  Variant v;
  if (object) {
    v.vt_ = VT_DISPATCH;
    v.object_ = std::move(object);
  }
  return v;
}

// Only the pointer is stored, so the caller's variable must outlive the variant. A null target
// still gets the reference tag and shows up as a failure in Dereference. RefI4 gives 0x4003.
#define KRT_REF_FACTORY(Name, Type, Vt)             \
  Variant Variant::Name(Type* target) {             \
    Variant v;                                      \
    v.vt_ = static_cast<VarType>(VT_BYREF | (Vt));  \
    v.u_.ref = target;                              \
    return v;                                       \
  }
KRT_REF_FACTORY(RefI2, int16_t, VT_I2)
KRT_REF_FACTORY(RefI4, int32_t, VT_I4)
KRT_REF_FACTORY(RefR4, float, VT_R4)
KRT_REF_FACTORY(RefR8, double, VT_R8)
KRT_REF_FACTORY(RefBool, int16_t, VT_BOOL)
KRT_REF_FACTORY(RefColour, uint32_t, VT_COLOR)
KRT_REF_FACTORY(RefStr, Bstr, VT_BSTR)
KRT_REF_FACTORY(RefVariant, Variant, VT_VARIANT)
#undef KRT_REF_FACTORY

Variant Variant::RefArray(SafeArray* target) {
  Variant v;
  // Without a target the element type is unknown; VT_VARIANT is what a script would declare.
  const VarType element = target != nullptr ? target->element_type() : VT_VARIANT;
  v.vt_ = static_cast<VarType>(VT_BYREF | VT_ARRAY | element);
  v.u_.ref = target;
  return v;
}

// The tag is tested first because scode shares its storage with the other union members.
bool Variant::is_missing() const { return vt_ == VT_ERROR && u_.scode == DISP_E_PARAMNOTFOUND; }

std::optional<int16_t> Variant::i2() const {
  return vt_ == VT_I2 ? std::optional<int16_t>(u_.i2) : std::nullopt;
}
std::optional<int32_t> Variant::i4() const {
  return vt_ == VT_I4 ? std::optional<int32_t>(u_.i4) : std::nullopt;
}
std::optional<float> Variant::r4() const {
  return vt_ == VT_R4 ? std::optional<float>(u_.r4) : std::nullopt;
}
std::optional<double> Variant::r8() const {
  return vt_ == VT_R8 ? std::optional<double>(u_.r8) : std::nullopt;
}
// Reads as true whatever is not zero, not just VARIANT_TRUE.
std::optional<bool> Variant::boolean() const {
  return vt_ == VT_BOOL ? std::optional<bool>(u_.i2 != 0) : std::nullopt;
}
std::optional<uint32_t> Variant::colour() const {
  return vt_ == VT_COLOR ? std::optional<uint32_t>(u_.ui4) : std::nullopt;
}
std::optional<HResult> Variant::scode() const {
  return vt_ == VT_ERROR ? std::optional<HResult>(u_.scode) : std::nullopt;
}
const Bstr* Variant::str() const { return vt_ == VT_BSTR ? str_.get() : nullptr; }
// Both flag bits are tested, so 0x2005 passes and 0x6005, an array by reference, does not: array_
// is null there.
const SafeArray* Variant::array() const {
  return (vt_ & (VT_ARRAY | VT_BYREF)) == VT_ARRAY ? array_.get() : nullptr;
}
SafeArray* Variant::array() {
  return (vt_ & (VT_ARRAY | VT_BYREF)) == VT_ARRAY ? array_.get() : nullptr;
}

// The whole tag is compared, so a reference to an array of VT_I4, 0x6003, is not taken for 0x4003
// and its pointer is not cast to int32_t.
#define KRT_REF_ACCESSOR(Name, Type, Vt)                                              \
  Type* Variant::Name() const {                                                       \
    return vt_ == static_cast<VarType>(VT_BYREF | (Vt)) ? static_cast<Type*>(u_.ref)  \
                                                        : nullptr;                    \
  }
KRT_REF_ACCESSOR(ref_i2, int16_t, VT_I2)
KRT_REF_ACCESSOR(ref_i4, int32_t, VT_I4)
KRT_REF_ACCESSOR(ref_r4, float, VT_R4)
KRT_REF_ACCESSOR(ref_r8, double, VT_R8)
KRT_REF_ACCESSOR(ref_bool, int16_t, VT_BOOL)
KRT_REF_ACCESSOR(ref_colour, uint32_t, VT_COLOR)
KRT_REF_ACCESSOR(ref_str, Bstr, VT_BSTR)
KRT_REF_ACCESSOR(ref_variant, Variant, VT_VARIANT)
#undef KRT_REF_ACCESSOR

SafeArray* Variant::ref_array() const {
  return (vt_ & (VT_ARRAY | VT_BYREF)) == (VT_ARRAY | VT_BYREF) ? static_cast<SafeArray*>(u_.ref)
                                                                 : nullptr;
}

// The result can be written through even from a const variant, as the array lies behind a pointer.
// It is null when the variant has no array or refers to none.
SafeArray* Variant::array_target() const {
  if ((vt_ & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) return array_.get();
  return ref_array();
}

// On success out holds a value of its own, no longer tied to the caller's storage; on failure it
// is left untouched.
bool Dereference(const Variant& in, Variant* out) {
  if (!in.is_byref()) {
    *out = in;
    return true;
  }
  // Arrays come before the switch because base_type drops the array flag: 0x6003 would land in the
  // VT_I4 case and fail there.
  if (in.is_array()) {
    const SafeArray* target = in.ref_array();
    if (target == nullptr) return false;
    *out = Variant::Array(*target);
    return true;
  }
  switch (in.base_type()) {
    case VT_I2:
      if (!in.ref_i2()) return false;
      *out = Variant::I2(*in.ref_i2());
      return true;
    case VT_I4:
      if (!in.ref_i4()) return false;
      *out = Variant::I4(*in.ref_i4());
      return true;
    case VT_R4:
      if (!in.ref_r4()) return false;
      *out = Variant::R4(*in.ref_r4());
      return true;
    case VT_R8:
      if (!in.ref_r8()) return false;
      *out = Variant::R8(*in.ref_r8());
      return true;
    // A nonzero target other than -1 comes out as VARIANT_TRUE.
    case VT_BOOL:
      if (!in.ref_bool()) return false;
      *out = Variant::Bool(*in.ref_bool() != 0);
      return true;
    case VT_COLOR:
      if (!in.ref_colour()) return false;
      *out = Variant::Colour(*in.ref_colour());
      return true;
    case VT_BSTR:
      if (!in.ref_str()) return false;
      *out = Variant::Str(*in.ref_str());
      return true;
    case VT_VARIANT: {
      const Variant* target = in.ref_variant();
      // Following one level only keeps the result free of references, and a variant that refers to
      // itself cannot cause a loop.
      if (target == nullptr || target->is_byref()) return false;
      *out = *target;
      return true;
    }
    default:
      return false;
  }
}

int32_t TruncateToLong(double value) {
  // NaN fails both comparisons below and would reach the cast. Casting NaN or an out-of-range
  // double to int32_t is undefined in C++, so the tests come first. -3.7 gives -3, and 3e9 gives
  // 2147483647.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// ---- SafeArray ----

SafeArray::SafeArray(VarType element_type, std::vector<ArrayBound> bounds, uint16_t features,
                     Storage data)
    : element_type_(element_type),
      bounds_(std::move(bounds)),
      features_(features),
      data_(std::move(data)) {}

std::optional<SafeArray> SafeArray::Create(VarType element_type, std::vector<ArrayBound> bounds,
                                           uint16_t features) {
  if (bounds.empty()) return std::nullopt;
  size_t total = 1;
  for (const ArrayBound& b : bounds) {
    // Each count is limited before it is multiplied, so the product is at most 2^52 and cannot
    // wrap a 64-bit size_t. A count of 0 is accepted and gives an array without elements.
    if (b.count > kMaxElements) return std::nullopt;
    // The upper bound must stay representable.
    if (static_cast<int64_t>(b.lower) + b.count - 1 > std::numeric_limits<int32_t>::max())
      return std::nullopt;
    total *= b.count;
    if (total > kMaxElements) return std::nullopt;
  }
  Storage data;
  // The vector chosen here has to match element_type, as the Get and Put methods go by the vector
  // and other code by the tag. Numbers start at zero and variants as VT_EMPTY.
  switch (element_type) {
    case VT_R8: data = std::vector<double>(total, 0.0); break;
    case VT_I4: data = std::vector<int32_t>(total, 0); break;
    case VT_I2: data = std::vector<int16_t>(total, 0); break;
    case VT_UI1: data = std::vector<uint8_t>(total, 0); break;
    case VT_BSTR: data = std::vector<Bstr>(total); break;
    case VT_VARIANT: data = std::vector<Variant>(total); break;
    default: return std::nullopt;
  }
  return SafeArray(element_type, std::move(bounds), features, std::move(data));
}

std::optional<SafeArray> SafeArray::Create1D(VarType element_type, int32_t lower, uint32_t count,
                                             uint16_t features) {
  return Create(element_type, {ArrayBound{lower, count}}, features);
}

int32_t SafeArray::lower_bound(int dim) const {
  if (dim < 0 || dim >= dimensions()) return 0;
  return bounds_[dim].lower;
}

int32_t SafeArray::upper_bound(int dim) const {
  if (dim < 0 || dim >= dimensions()) return 0;
  // Adding in 64 bits avoids mixing signed and unsigned 32-bit values. Lower bound 1 with 10
  // elements gives 10, and lower bound 0 with none gives -1.
  return static_cast<int32_t>(static_cast<int64_t>(bounds_[dim].lower) + bounds_[dim].count - 1);
}

size_t SafeArray::size() const {
  return std::visit([](const auto& v) { return v.size(); }, data_);
}

bool SafeArray::Redim(uint32_t count) {
  if (!is_resizable() || dimensions() != 1 || count > kMaxElements) return false;
  // The vector is resized before the bounds change, so a failed allocation leaves both as they
  // were. An array declared 1 to 5 and resized to 8 runs from 0 to 7, its first element still at
  // offset 0.
  std::visit([count](auto& v) { v.resize(count); }, data_);
  bounds_[0] = ArrayBound{0, count};
  return true;
}

std::optional<double> SafeArray::GetR8(size_t offset) const {
  return ElementOf(std::get_if<std::vector<double>>(&data_), offset);
}
std::optional<int32_t> SafeArray::GetI4(size_t offset) const {
  return ElementOf(std::get_if<std::vector<int32_t>>(&data_), offset);
}
std::optional<int16_t> SafeArray::GetI2(size_t offset) const {
  return ElementOf(std::get_if<std::vector<int16_t>>(&data_), offset);
}
std::optional<uint8_t> SafeArray::GetUI1(size_t offset) const {
  return ElementOf(std::get_if<std::vector<uint8_t>>(&data_), offset);
}
// The pointer leads into the array's own storage, so a Redim, an assignment to the array or its
// end can invalidate it. The same holds for GetVariant.
const Bstr* SafeArray::GetStr(size_t offset) const {
  const auto* v = std::get_if<std::vector<Bstr>>(&data_);
  return v != nullptr && offset < v->size() ? &(*v)[offset] : nullptr;
}
const Variant* SafeArray::GetVariant(size_t offset) const {
  const auto* v = std::get_if<std::vector<Variant>>(&data_);
  return v != nullptr && offset < v->size() ? &(*v)[offset] : nullptr;
}
// No conversion takes place: a double offered to an array of VT_I4 is refused, not rounded.
bool SafeArray::PutR8(size_t offset, double value) {
  return PutElement(std::get_if<std::vector<double>>(&data_), offset, value);
}
bool SafeArray::PutI4(size_t offset, int32_t value) {
  return PutElement(std::get_if<std::vector<int32_t>>(&data_), offset, value);
}
bool SafeArray::PutI2(size_t offset, int16_t value) {
  return PutElement(std::get_if<std::vector<int16_t>>(&data_), offset, value);
}
bool SafeArray::PutUI1(size_t offset, uint8_t value) {
  return PutElement(std::get_if<std::vector<uint8_t>>(&data_), offset, value);
}
bool SafeArray::PutStr(size_t offset, Bstr value) {
  return PutElement(std::get_if<std::vector<Bstr>>(&data_), offset, std::move(value));
}
bool SafeArray::PutVariant(size_t offset, Variant value) {
  // An array element that points elsewhere would outlive what it points to.
  if (value.is_byref()) return false;
  return PutElement(std::get_if<std::vector<Variant>>(&data_), offset, std::move(value));
}

}  // namespace platform
