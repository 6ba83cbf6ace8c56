// The entry's order and its error display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/application.h"
#include "sim/scripted_boxes.h"

namespace rendalo::testing {
namespace {

using ::testing::ElementsAre;

// Records every name claimed and answers with `free`, so a test plays the second instance by
// setting it to false.
class FakeGuard : public platform::InstanceGuard {
 public:
  bool Claim(const std::string& name) override {
    claimed.push_back(name);
    return free;
  }
  bool free = true;
  std::vector<std::string> claimed;
};

// Logs each call as a step string in call order; CreateMainWindow logs "create" before it throws,
// so a failed create still shows in `steps`.
class FakeView : public app::MainWindowView {
 public:
  void SetApplicationTitle(const std::string& title) override { steps.push_back("title " + title); }
  void CreateMainWindow() override {
    steps.push_back("create");
    if (fail_create) throw std::runtime_error("window failed");
  }
  void RunMessageLoop() override { steps.push_back("loop"); }
  bool fail_create = false;
  std::vector<std::string> steps;
};

// With a free guard the entry claims one name, then sets the title, creates the window and runs
// the loop, in that order. It returns 0 and shows no box.
TEST(Entry, RunsGuardTitleWindowAndLoopInOrder) {
  FakeGuard guard;
  FakeView view;
  sim::ScriptedBoxes boxes;
  EXPECT_EQ(app::RunEntry(guard, boxes, view), 0);
  EXPECT_THAT(guard.claimed, ElementsAre("VeDOR"));
  EXPECT_THAT(view.steps, ElementsAre("title Rendalo", "create", "loop"));
  EXPECT_TRUE(boxes.Shown().empty());
}

// A name that is already taken ends the entry before any view step, and it still returns 0.
TEST(Entry, SecondInstanceEndsAtOnceShowingNothing) {
  FakeGuard guard;
  guard.free = false;
  FakeView view;
  sim::ScriptedBoxes boxes;
  EXPECT_EQ(app::RunEntry(guard, boxes, view), 0);
  EXPECT_TRUE(view.steps.empty());
  EXPECT_TRUE(boxes.Shown().empty());
}

// The exception's message becomes the box text under the caption "Rendalo", and 0x10 is the
// error-icon style. The loop step never runs.
TEST(Entry, ErrorWhileCreatingTheWindowShowsOneErrorBoxAndSkipsTheLoop) {
  FakeGuard guard;
  FakeView view;
  view.fail_create = true;
  sim::ScriptedBoxes boxes;
  EXPECT_EQ(app::RunEntry(guard, boxes, view), 0);
  EXPECT_THAT(view.steps, ElementsAre("title Rendalo", "create"));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "window failed");
  EXPECT_EQ(boxes.Shown()[0].caption, "Rendalo");
  EXPECT_EQ(boxes.Shown()[0].style, 0x10u);
}

// RunHandler shows the exception's message and returns normally, so the statement after it still
// runs; `after` reaching 1 proves the call came back.
TEST(Entry, ErrorInAHandlerIsShownAndTheProgramGoesOn) {
  sim::ScriptedBoxes boxes;
  int after = 0;
  app::RunHandler(boxes, [] { throw std::runtime_error("Invalid data type for 'RevisionLevel'"); });
  ++after;
  EXPECT_EQ(after, 1);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Invalid data type for 'RevisionLevel'");
}

}  // namespace
}  // namespace rendalo::testing
