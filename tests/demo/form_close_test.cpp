// Closing the window: the child of a run never outlives the window, and nothing queued for the
// window's controls runs after they are gone (AddressSanitizer builds catch a late touch).
#include <signal.h>

#include <cerrno>

#include <QTest>
#include <gtest/gtest.h>

#include "FormDriver.h"

namespace spawnlink::testing {
namespace {

using namespace spawnlink::demo;

bool ProcessGone(std::uint32_t pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

TEST(FormClose, DestroyingTheWindowDuringARunEndsTheChild) {
  FormDriver driver;
  driver.Start(QStringLiteral("stdio.exe"));
  ASSERT_TRUE(driver.WaitMemo1Count(3));
  const std::uint32_t pid = driver.form().Spawnlink1->dwProcessID();
  ASSERT_FALSE(ProcessGone(pid));
  driver.form().close();
  driver.DestroyForm();
  EXPECT_TRUE(ProcessGone(pid));
  QTest::qWait(100);  // whatever was still posted runs now, with the controls gone
}

TEST(FormClose, DestroyingTheWindowWhileOutputFloodsInIsClean) {
  FormDriver driver;
  driver.Start(QStringLiteral("child-script"), QStringLiteral("flood:100000000:80"));
  ASSERT_TRUE(driver.WaitMemo1Count(1000));
  const std::uint32_t pid = driver.form().Spawnlink1->dwProcessID();
  driver.Click(driver.form().Button1);  // "中断": the stop is under way...
  driver.DestroyForm();                 // ...when the window goes
  EXPECT_TRUE(ProcessGone(pid));
  QTest::qWait(100);
}

TEST(FormClose, QuitButtonClosesTheWindow) {
  FormDriver driver;
  ASSERT_TRUE(driver.form().isVisible());
  driver.Click(driver.form().Button4);
  EXPECT_FALSE(driver.form().isVisible());
}

}  // namespace
}  // namespace spawnlink::testing
