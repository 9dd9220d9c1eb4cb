// Automation values: the tagged VARIANT, the UTF-16 string and the bounded SAFEARRAY.
//
// Type codes, feature bits and result codes keep the numbers containers and scripts know, since
// members test them bit by bit (VT_BYREF | VT_VARIANT and the like) and scripts compare them.
//
// Ownership follows the automation convention: a value variant owns its string or array and a
// copy is deep; a by-reference variant holds a pointer to the caller's storage, which the caller
// keeps alive for the whole call, and a copy shares that storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

using HResult = int32_t;
using VarType = uint16_t;

inline constexpr VarType VT_EMPTY = 0;
inline constexpr VarType VT_I2 = 2;
inline constexpr VarType VT_I4 = 3;
inline constexpr VarType VT_R4 = 4;
inline constexpr VarType VT_R8 = 5;
inline constexpr VarType VT_BSTR = 8;
inline constexpr VarType VT_DISPATCH = 9;
inline constexpr VarType VT_ERROR = 10;  // carries an SCODE; DISP_E_PARAMNOTFOUND marks "missing"
inline constexpr VarType VT_BOOL = 11;
inline constexpr VarType VT_VARIANT = 12;
inline constexpr VarType VT_UI1 = 17;
inline constexpr VarType VT_UI4 = 19;   // colours (0x00BBGGRR) travel as unsigned 32-bit values
inline constexpr VarType VT_VOID = 24;  // declared result of a member that returns nothing
inline constexpr VarType VT_ARRAY = 0x2000;
inline constexpr VarType VT_BYREF = 0x4000;
inline constexpr VarType VT_TYPEMASK = 0x0FFF;

// Declared type of colour parameters and properties.
inline constexpr VarType VT_COLOR = VT_UI4;

inline constexpr int16_t VARIANT_TRUE = -1;
inline constexpr int16_t VARIANT_FALSE = 0;

inline constexpr HResult S_OK = 0;
inline constexpr HResult E_INVALIDARG = static_cast<HResult>(0x80070057);
inline constexpr HResult DISP_E_MEMBERNOTFOUND = static_cast<HResult>(0x80020003);
inline constexpr HResult DISP_E_PARAMNOTFOUND = static_cast<HResult>(0x80020004);
inline constexpr HResult DISP_E_TYPEMISMATCH = static_cast<HResult>(0x80020005);
inline constexpr HResult DISP_E_UNKNOWNNAME = static_cast<HResult>(0x80020006);
inline constexpr HResult DISP_E_EXCEPTION = static_cast<HResult>(0x80020009);
inline constexpr HResult DISP_E_OVERFLOW = static_cast<HResult>(0x8002000A);
inline constexpr HResult DISP_E_BADVARTYPE = static_cast<HResult>(0x80020008);
inline constexpr HResult DISP_E_BADPARAMCOUNT = static_cast<HResult>(0x8002000E);
// Results of module entry points, factories and members not built yet.
inline constexpr HResult S_FALSE = 1;
inline constexpr HResult E_NOTIMPL = static_cast<HResult>(0x80004001);
inline constexpr HResult E_NOINTERFACE = static_cast<HResult>(0x80004002);
inline constexpr HResult E_POINTER = static_cast<HResult>(0x80004003);
inline constexpr HResult E_FAIL = static_cast<HResult>(0x80004005);
inline constexpr HResult E_OUTOFMEMORY = static_cast<HResult>(0x8007000E);
inline constexpr HResult E_UNEXPECTED = static_cast<HResult>(0x8000FFFF);
inline constexpr HResult CLASS_E_CLASSNOTAVAILABLE = static_cast<HResult>(0x80040111);
inline constexpr HResult SELFREG_E_TYPELIB = static_cast<HResult>(0x80040200);
inline constexpr HResult SELFREG_E_CLASS = static_cast<HResult>(0x80040201);

// Array features a script's declaration leaves on the array.
inline constexpr uint16_t FADF_STATIC = 0x0002;
inline constexpr uint16_t FADF_FIXEDSIZE = 0x0010;

// Engine-side text is UTF-8; automation text is UTF-16. Ill-formed input becomes U+FFFD.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string units) : units_(std::move(units)) {}
  static Bstr FromUtf8(std::string_view text);
  std::string ToUtf8() const;

  const std::u16string& units() const { return units_; }
  size_t length() const { return units_.size(); }
  bool empty() const { return units_.empty(); }
  bool operator==(const Bstr& other) const = default;

 private:
  std::u16string units_;
};

class SafeArray;
class Variant;

// An object a member hands out or takes (VT_DISPATCH), such as a font: its named properties are
// read and written through it, names compared without regard to case. Copies of a variant share
// the object, as references to one object do.
class AutomationObject {
 public:
  virtual ~AutomationObject() = default;
  // S_OK with the value, or DISP_E_UNKNOWNNAME.
  virtual HResult GetProperty(std::string_view name, Variant* value) const = 0;
  // S_OK; DISP_E_UNKNOWNNAME; or the coercion's code for a value that is not of the property's
  // type, the object unchanged.
  virtual HResult PutProperty(std::string_view name, const Variant& value) = 0;
};

class Variant {
 public:
  Variant();  // VT_EMPTY
  ~Variant();
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;

  // An optional argument the caller left out: VT_ERROR with DISP_E_PARAMNOTFOUND, never empty.
  static Variant Missing();
  static Variant Error(HResult scode);
  static Variant I2(int16_t value);
  static Variant I4(int32_t value);
  static Variant R4(float value);
  static Variant R8(double value);
  static Variant Bool(bool value);
  static Variant Colour(uint32_t value);
  static Variant Str(Bstr value);
  static Variant Str(std::string_view utf8);
  static Variant Array(SafeArray array);
  // A null object gives VT_EMPTY.
  static Variant Object(std::shared_ptr<AutomationObject> object);

  // By-reference forms: the target outlives every use of the variant. A null target is allowed
  // and reads as a failed dereference.
  static Variant RefI2(int16_t* target);
  static Variant RefI4(int32_t* target);
  static Variant RefR4(float* target);
  static Variant RefR8(double* target);
  static Variant RefBool(int16_t* target);  // VARIANT_TRUE / VARIANT_FALSE
  static Variant RefColour(uint32_t* target);
  static Variant RefStr(Bstr* target);
  static Variant RefVariant(Variant* target);
  static Variant RefArray(SafeArray* target);  // VT_BYREF | VT_ARRAY | element type

  VarType type() const { return vt_; }
  VarType base_type() const { return vt_ & VT_TYPEMASK; }
  bool is_empty() const { return vt_ == VT_EMPTY; }
  bool is_missing() const;
  bool is_byref() const { return (vt_ & VT_BYREF) != 0; }
  bool is_array() const { return (vt_ & VT_ARRAY) != 0; }

  // Value accessors: nothing unless the variant holds exactly that type (by value).
  std::optional<int16_t> i2() const;
  std::optional<int32_t> i4() const;
  std::optional<float> r4() const;
  std::optional<double> r8() const;
  std::optional<bool> boolean() const;
  std::optional<uint32_t> colour() const;
  std::optional<HResult> scode() const;
  const Bstr* str() const;
  const SafeArray* array() const;
  SafeArray* array();
  // The object of a VT_DISPATCH value; null otherwise.
  const std::shared_ptr<AutomationObject>& object() const { return object_; }

  // By-reference targets: null unless the variant is that by-reference type.
  int16_t* ref_i2() const;
  int32_t* ref_i4() const;
  float* ref_r4() const;
  double* ref_r8() const;
  int16_t* ref_bool() const;
  uint32_t* ref_colour() const;
  Bstr* ref_str() const;
  Variant* ref_variant() const;
  SafeArray* ref_array() const;

  // The array a member reads or fills: held by value, or reached through VT_BYREF | VT_ARRAY.
  SafeArray* array_target() const;

 private:
  void Release();
  void CopyFrom(const Variant& other);

  VarType vt_ = VT_EMPTY;
  union {
    int16_t i2;
    int32_t i4;
    uint32_t ui4;
    float r4;
    double r8;
    HResult scode;
    void* ref;
  } u_;
  std::unique_ptr<Bstr> str_;
  std::unique_ptr<SafeArray> array_;
  std::shared_ptr<AutomationObject> object_;
};

// One dimension: lower bound and element count (the upper bound is lower + count - 1).
struct ArrayBound {
  int32_t lower = 0;
  uint32_t count = 0;
};

// Elements are stored flat, first dimension varying slowest; members address them by offset
// from 0 whatever lower bound the script declared.
class SafeArray {
 public:
  // Refuses element types other than VT_R8, VT_I4, VT_I2, VT_UI1, VT_BSTR and VT_VARIANT, no
  // dimensions, and sizes beyond kMaxElements.
  static std::optional<SafeArray> Create(VarType element_type, std::vector<ArrayBound> bounds,
                                         uint16_t features = 0);
  static std::optional<SafeArray> Create1D(VarType element_type, int32_t lower, uint32_t count,
                                           uint16_t features = 0);
  static constexpr size_t kMaxElements = size_t{1} << 26;

  VarType element_type() const { return element_type_; }
  uint16_t features() const { return features_; }
  void set_features(uint16_t features) { features_ = features; }
  bool is_resizable() const { return (features_ & (FADF_FIXEDSIZE | FADF_STATIC)) == 0; }
  int dimensions() const { return static_cast<int>(bounds_.size()); }
  // dim counts from 0; out-of-range dimensions give 0.
  int32_t lower_bound(int dim) const;
  int32_t upper_bound(int dim) const;
  size_t size() const;  // total element count

  // New one-dimensional size with lower bound 0; elements kept at their offsets, new ones zero.
  // Refused for fixed-size or static arrays, more than one dimension, or too large a size.
  bool Redim(uint32_t count);

  // Typed element access by offset. Reads give nothing and writes false when the offset is out
  // of range or the element type differs.
  std::optional<double> GetR8(size_t offset) const;
  std::optional<int32_t> GetI4(size_t offset) const;
  std::optional<int16_t> GetI2(size_t offset) const;
  std::optional<uint8_t> GetUI1(size_t offset) const;
  const Bstr* GetStr(size_t offset) const;
  const Variant* GetVariant(size_t offset) const;
  bool PutR8(size_t offset, double value);
  bool PutI4(size_t offset, int32_t value);
  bool PutI2(size_t offset, int16_t value);
  bool PutUI1(size_t offset, uint8_t value);
  bool PutStr(size_t offset, Bstr value);
  bool PutVariant(size_t offset, Variant value);

 private:
  using Storage = std::variant<std::vector<double>, std::vector<int32_t>, std::vector<int16_t>,
                               std::vector<uint8_t>, std::vector<Bstr>, std::vector<Variant>>;
  SafeArray(VarType element_type, std::vector<ArrayBound> bounds, uint16_t features, Storage data);

  VarType element_type_;
  std::vector<ArrayBound> bounds_;
  uint16_t features_;
  Storage data_;
};

// The value behind one level of reference, as a member sees it after dereferencing. Fails for a
// null target and for a referenced variant that is itself a reference.
bool Dereference(const Variant& in, Variant* out);

// Double to 32-bit integer by truncation toward zero; NaN gives 0 and values outside the range
// stop at its ends.
int32_t TruncateToLong(double value);

}  // namespace platform
