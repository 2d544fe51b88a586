/*
 * Converts a JournalCase from fuzz input and back through one shared description of the field
 * order. readCase() and writeCase() both call visitCase(), which passes every field to a Reading
 * or a Writing; lists call back into the visitor of their element type. The order of the visits
 * and the limits passed to them are the input format, so changing either gives existing corpus
 * inputs another meaning.
 */
#include "journal_case.h"

namespace harrowix::fuzzing {

namespace {

// The two sides of the input: each visit below names the fields of a case
// once, in the order of the input, and reads them (Reading) or writes them
// (Writing), so the two cannot drift apart.
struct Reading {
  InputReader& in;
  void byte(uint8_t& v) { v = in.byte(); }
  void word(uint16_t& v) { v = in.word(); }
  void u32(uint32_t& v) { v = in.u32(); }
  void below(uint16_t& v, int n) { v = static_cast<uint16_t>(in.below(n)); }
  void text(std::string& s, size_t most) { s = in.text(most); }
  template <typename T>
  void list(std::vector<T>& items, int most, void (*each)(Reading&, T&)) {
    // The count runs from 0 to `most` inclusive. Once the input is used up it reads as 0, so the
    // remaining lists come out empty.
    items.resize(static_cast<size_t>(in.below(most + 1)));
    for (T& item : items)
      each(*this, item);
  }
};

struct Writing {
  InputWriter& out;
  void byte(const uint8_t& v) { out.byte(v); }
  void word(const uint16_t& v) { out.word(v); }
  void u32(const uint32_t& v) { out.u32(v); }
  void below(const uint16_t& v, int) { out.below(v); }
  void text(const std::string& s, size_t) { out.text(s); }
  template <typename T>
  void list(const std::vector<T>& items, int, void (*each)(Writing&, const T&)) {
    // The limit is not applied here, so the caller must keep to it. With a limit of 24, a list of
    // 25 would read back as 25 % 25 = 0 items, and its items would be taken for the fields that
    // follow.
    out.below(static_cast<int>(items.size()));
    for (const T& item : items)
      each(*this, item);
  }
};

template <typename Side, typename User>
void visitUser(Side& s, User& u) {
  s.text(u.name, kCaseNameSize);
  s.word(u.daysAgo);
  s.byte(u.guardFlags);
  s.byte(u.statusFlags);
}

template <typename Side, typename Mail>
void visitMail(Side& s, Mail& m) {
  s.word(m.partyA);
  s.word(m.partyB);
  s.byte(m.status);
}

template <typename Side, typename Number>
void visitNumber(Side& s, Number& n) {
  s.word(n);
}

template <typename Side, typename Text>
void visitArg(Side& s, Text& t) {
  s.text(t, kCaseArgSize);
}

template <typename Side, typename Step>
void visitStep(Side& s, Step& step) {
  s.byte(step.program);
  // Indexing gives an lvalue, so decltype yields a reference, const when writing; it collapses
  // with the visitor's own & into the parameter type list() expects.
  s.list(step.args, kMostCaseArgs, visitArg<Side, decltype(step.args[0])>);
  s.text(step.keys, kCaseKeysSize);
  s.below(step.daysLater, kMostDaysLater);
  // The limit is exclusive: 399 survives the round trip, but 400 would read back as 0, which lifts
  // the cut altogether.
  s.below(step.cutAfter, kMostCutAfter);
}

template <typename Side, typename Mutation>
void visitMutation(Side& s, Mutation& m) {
  s.byte(m.kind);
  s.word(m.a);
  s.word(m.b);
  s.u32(m.c);
  s.text(m.bytes, kCaseBytesSize);
}

template <typename Side, typename Case>
void visitCase(Side& s, Case& c) {
  s.list(c.board.users, kMostCaseUsers, visitUser<Side, decltype(c.board.users[0])>);
  s.list(c.board.mail, kMostCaseMail, visitMail<Side, decltype(c.board.mail[0])>);
  s.list(c.board.shortMessages, kMostCaseMessages,
         visitNumber<Side, decltype(c.board.shortMessages[0])>);
  s.list(c.board.index, kMostCaseEntries, visitNumber<Side, decltype(c.board.index[0])>);
  s.word(c.board.userCount);
  s.byte(c.board.plainLog);
  s.list(c.steps, kMostCaseSteps, visitStep<Side, decltype(c.steps[0])>);
  s.list(c.mutations, kMostCaseMutations, visitMutation<Side, decltype(c.mutations[0])>);
  // Read last, so an input that ends early leaves it all zero: the run program with no arguments
  // or keys, on the first day.
  visitStep(s, c.last);
}

}  // namespace

JournalCase readCase(InputReader& in) {
  JournalCase c;
  Reading reading{in};
  visitCase(reading, c);
  return c;
}

Bytes writeCase(const JournalCase& c) {
  InputWriter out;
  Writing writing{out};
  visitCase(writing, c);
  return out.bytes();
}

}  // namespace harrowix::fuzzing
