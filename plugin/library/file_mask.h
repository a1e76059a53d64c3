#pragma once
// A compiled wildcard mask for file names: "*" any run, "?" one character, "[...]" a set with ranges and
// "!" negation, every other character itself with ASCII letters in either case. No escape character.
// One compiled mask may test any number of names, from any number of threads.
#include <bitset>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvel::plugin {

// A mask holds at most this many steps that a "*" stands before; one more makes it invalid.
constexpr std::int32_t MaxSkipStates = 30;

class TMask {
 public:
  // Throws std::runtime_error "'<mask>' is an invalid mask at (<position>)" for an invalid mask.
  explicit TMask(const std::string& mask);

  // True when the whole name matches. Never fails.
  bool Matches(const std::string& name) const;

 private:
  enum class TMaskKind { literal, any, set };

  struct TMaskState {
    bool SkipTo = false;  // a "*" stood before: the step may match here or anywhere further on
    TMaskKind Kind = TMaskKind::literal;
    unsigned char Literal = 0;  // upper-cased; 0 is the end of the name
    bool Negate = false;
    std::bitset<256> CharSet;  // upper-cased members
  };

  // Where a skip step found a place, so a failed attempt can resume its search one character further on.
  struct TBacktrack {
    std::size_t Position = 0;
    std::size_t State = 0;
  };

  void CompileMask(const std::string& mask);
  bool MatchMask(const std::string& name) const;
  bool Attempt(const std::string& name, std::size_t state, std::size_t position, TBacktrack* stack,
               std::size_t& stack_size) const;

  std::vector<TMaskState> States;
};

}  // namespace tarvel::plugin
