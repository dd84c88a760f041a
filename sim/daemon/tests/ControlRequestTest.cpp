// The words of control requests: what each one asks, and the refusal of a bad one with what is
// wrong with it.
#include "sim/daemon/ControlRequest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lmn45::sim {
namespace {

// A good request with the whole of what it reads as. The fields that a command does not use still
// carry a value (simplex, -1, short, zeros), so a row also catches a reader that sets something it
// was not asked for.
struct ReadCase {
  const char* text;
  ControlCommand command;
  BYTE button;
  int function;  // -1: none
  bool longPress;
  // The count is the sheets of load and the reads of warm-lamp; side is 1 for "jam back" and 0 for
  // the front or when no side is named.
  DWORD count, side, lines;
};

// "press simplex" and "press simplex 0" differ only in the function, -1 against 0: function 0 is a
// real one, not the lack of one. Blanks around and between the words do not count, and a bare
// "warm-lamp" means one read.
const ReadCase kRead[] = {
    {"press simplex", ControlCommand::Press, kSimplexButton, -1, false, 0, 0, 0},
    {"press duplex 7 long", ControlCommand::Press, kDuplexButton, 7, true, 0, 0, 0},
    {"press duplex short", ControlCommand::Press, kDuplexButton, -1, false, 0, 0, 0},
    {"press simplex 0", ControlCommand::Press, kSimplexButton, 0, false, 0, 0, 0},
    {"cover open", ControlCommand::OpenCover, kSimplexButton, -1, false, 0, 0, 0},
    {"cover close", ControlCommand::CloseCover, kSimplexButton, -1, false, 0, 0, 0},
    {"load 0", ControlCommand::Load, kSimplexButton, -1, false, 0, 0, 0},
    {"  load   100000 ", ControlCommand::Load, kSimplexButton, -1, false, 100000, 0, 0},
    {"jam", ControlCommand::Jam, kSimplexButton, -1, false, 0, 0, 0},
    {"jam back", ControlCommand::Jam, kSimplexButton, -1, false, 0, 1, 0},
    {"jam front 40", ControlCommand::Jam, kSimplexButton, -1, false, 0, 0, 40},
    {"jam 12", ControlCommand::Jam, kSimplexButton, -1, false, 0, 0, 12},
    {"double-feed", ControlCommand::DoubleFeed, kSimplexButton, -1, false, 0, 0, 0},
    {"warm-lamp", ControlCommand::WarmLamp, kSimplexButton, -1, false, 1, 0, 0},
    {"warm-lamp 3", ControlCommand::WarmLamp, kSimplexButton, -1, false, 3, 0, 0},
    {"unplug", ControlCommand::Unplug, kSimplexButton, -1, false, 0, 0, 0},
    {"replug", ControlCommand::Replug, kSimplexButton, -1, false, 0, 0, 0},
};

TEST(ControlRequestTest, EachRequestReadsAsWhatItAsks) {
  for (const ReadCase& c : kRead) {
    SCOPED_TRACE(c.text);
    // Made anew for each row, so that no field set by the row before can pass for this one's.
    ControlRequest request;
    std::string error;
    // A refusal ends the whole test here, with the reader's own error as the message, since the
    // fields would mean nothing.
    ASSERT_TRUE(ParseControlRequest(ControlWords(c.text), request, error)) << error;
    EXPECT_EQ(request.command, c.command);
    EXPECT_EQ(request.button, c.button);
    // The optional is folded into an int for the comparison; -1 is free to stand for none because
    // functions run from 0 to 9.
    EXPECT_EQ(request.function.has_value() ? int(*request.function) : -1, c.function);
    EXPECT_EQ(request.longPress, c.longPress);
    EXPECT_EQ(request.count, c.count);
    EXPECT_EQ(request.side, c.side);
    EXPECT_EQ(request.lines, c.lines);
  }
}

struct RefusedCase {
  const char* text;
  const char* error;
};

// The numbers stand just past their limits (10, 100001, 0 reads), and the twenty nines do not fit
// in 64 bits, so an overflow must not wrap into the range. "jam middle" is told about lines
// because a word that is no side is taken for the number.
const RefusedCase kRefused[] = {
    {"", "no request"},
    {"sing", "unknown request \"sing\""},
    {"press", "press: name the button, simplex or duplex"},
    {"press sideways", "press: name the button, simplex or duplex"},
    {"press simplex 10", "press: the function is a number from 0 to 9, not \"10\""},
    {"press simplex -1", "press: the function is a number from 0 to 9, not \"-1\""},
    {"press duplex 3 hard", "press: a press is short or long, not \"hard\""},
    {"press duplex 3 long twice", "press: too many words"},
    {"cover", "cover: say open or close"},
    {"cover ajar", "cover: say open or close"},
    {"load", "load: give the number of sheets, 0 to 100000"},
    {"load 100001", "load: give the number of sheets, 0 to 100000"},
    {"load x", "load: give the number of sheets, 0 to 100000"},
    {"load 99999999999999999999", "load: give the number of sheets, 0 to 100000"},
    {"jam middle", "jam: the lines are a number from 0 to 16777215, not \"middle\""},
    {"jam back 3 4", "jam: too many words"},
    {"warm-lamp 0", "warm-lamp: the reads are a number from 1 to 1000000"},
    {"double-feed 2", "double-feed: takes no further words"},
    {"unplug now", "unplug: takes no further words"},
};

TEST(ControlRequestTest, ABadRequestIsRefusedWithWhatIsWrong) {
  for (const RefusedCase& c : kRefused) {
    SCOPED_TRACE(c.text);
    ControlRequest request;
    std::string error;
    EXPECT_FALSE(ParseControlRequest(ControlWords(c.text), request, error));
    // The whole text is compared, so rewording a message means changing its row too.
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace lmn45::sim
