// OptionDescriptor: one row of a test set's option table.
#ifndef DULP_ENGINE_OPTIONDESCRIPTOR_H
#define DULP_ENGINE_OPTIONDESCRIPTOR_H

#include <cstdint>

// How an option's value text is read, and the kind of field it fills.
enum OptionType : char {
  kOptionInteger = 'i',  // int32_t: a leading decimal number
  kOptionBit = '1',      // int32_t: the first character, 0 or 1
  kOptionBoolean = 'b',  // int32_t: 0/no/off or 1/yes/on
  kOptionFloat = 'f',    // double
  kOptionMethod = 'm',   // int32_t: GET 0, POST 1
  kOptionString = 's',   // char[maxLength]
};

// The values an integer option takes: every one its type reads, unless its
// row narrows them.
struct OptionRange {
  int32_t min = 0;
  int32_t max = INT32_MAX;

  bool Holds(int32_t n) const { return n >= min && n <= max; }
  // Whether the row narrows the values of its type.
  bool Narrowed() const { return min != 0 || max != INT32_MAX; }
};

// A TCP port: 0 and what lies past 16 bits would reach another port, or
// none.
constexpr OptionRange kPortRange{1, 65535};

struct OptionDescriptor {
  OptionDescriptor(const char* k, char t, int32_t max, void* field, OptionRange limits = {})
      : key(k), type(t), maxLength(max), target(field), range(limits) {}

  const char* key;    // the option's key, a constant string
  char type;          // an OptionType letter
  int32_t maxLength;  // size of the target text field for type s, else 0
  void* target;       // the CTestSet field the option fills
  OptionRange range;  // the values of type i that are taken
};

#endif  // DULP_ENGINE_OPTIONDESCRIPTOR_H
