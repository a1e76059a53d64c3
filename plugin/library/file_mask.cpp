#include "plugin/library/file_mask.h"

#include "tarvel/platform/text.h"

namespace tarvel::plugin {

namespace {

// Only ASCII letters fold: the accented letters of the code page are compared as they stand.
unsigned char UpCase(char c) { return static_cast<unsigned char>(platform::ascii_upper(c)); }

[[noreturn]] void InvalidMask(const std::string& mask, std::size_t position) {
  throw std::runtime_error("'" + mask + "' is an invalid mask at (" + std::to_string(position) + ")");
}

}  // namespace

TMask::TMask(const std::string& mask) { CompileMask(mask); }

bool TMask::Matches(const std::string& name) const { return MatchMask(name); }

void TMask::CompileMask(const std::string& mask) {
  const std::size_t length = mask.size();
  bool skip = false;
  std::int32_t skip_states = 0;
  // Positions in messages are 1-based: the character being handled when the fault shows.
  auto add = [&](TMaskState state, std::size_t position) {
    state.SkipTo = skip;
    if (skip && ++skip_states > MaxSkipStates) InvalidMask(mask, position);
    States.push_back(state);
    skip = false;
  };

  std::size_t i = 0;
  while (i < length) {
    const char c = mask[i];
    if (c == '*') {
      skip = true;
      ++i;
    } else if (c == '?') {
      // After a "*" a "?" adds nothing: the skip step that follows covers it.
      if (!skip) {
        TMaskState any;
        any.Kind = TMaskKind::any;
        add(any, i + 1);
      }
      ++i;
    } else if (c == '[') {
      TMaskState set;
      set.Kind = TMaskKind::set;
      ++i;
      if (i < length && mask[i] == '!') {
        set.Negate = true;
        ++i;
      }
      int last = -1;
      while (i < length && mask[i] != ']') {
        if (mask[i] == '-') {
          if (last < 0) InvalidMask(mask, i + 1);
          if (i + 1 >= length) {
            i = length;
            break;
          }
          // Whatever follows closes the range, a "]" included; the range's start stays the last character.
          const int high = UpCase(mask[i + 1]);
          for (int code = last; code <= high; ++code) set.CharSet.set(static_cast<std::size_t>(code));
          i += 2;
        } else {
          last = UpCase(mask[i]);
          set.CharSet.set(static_cast<std::size_t>(last));
          ++i;
        }
      }
      if (i >= length) InvalidMask(mask, length + 1);
      if (set.CharSet.none()) InvalidMask(mask, i + 1);
      add(set, i + 1);
      ++i;
    } else {
      TMaskState literal;
      literal.Literal = UpCase(c);
      add(literal, i + 1);
      ++i;
    }
  }
  TMaskState end;
  add(end, length + 1);
}

bool TMask::MatchMask(const std::string& name) const {
  // At most one entry per skip step is ever pushed (their steps rise from bottom to top), so the fixed
  // stack is always large enough.
  TBacktrack stack[MaxSkipStates];
  std::size_t stack_size = 0;
  std::size_t state = 0;
  std::size_t position = 0;
  for (;;) {
    if (Attempt(name, state, position, stack, stack_size)) return true;
    if (stack_size == 0) return false;
    --stack_size;
    state = stack[stack_size].State;
    position = stack[stack_size].Position;
  }
}

bool TMask::Attempt(const std::string& name, std::size_t state, std::size_t position, TBacktrack* stack,
                    std::size_t& stack_size) const {
  const std::size_t length = name.size();
  // Only the end-of-name literal passes at the end; nothing ever reads past it.
  auto passes = [&](const TMaskState& step, std::size_t at) {
    switch (step.Kind) {
      case TMaskKind::literal:
        if (step.Literal == 0) return at == length;
        return at < length && UpCase(name[at]) == step.Literal;
      case TMaskKind::any:
        return at < length;
      case TMaskKind::set:
        return at < length && step.CharSet.test(UpCase(name[at])) != step.Negate;
    }
    return false;
  };

  for (std::size_t index = state; index < States.size(); ++index) {
    const TMaskState& step = States[index];
    if (step.SkipTo) {
      while (position < length && !passes(step, position)) ++position;
      if (position < length) stack[stack_size++] = TBacktrack{position + 1, index};
    }
    if (!passes(step, position)) return false;
    ++position;
  }
  return true;
}

}  // namespace tarvel::plugin
