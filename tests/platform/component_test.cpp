/*
 * Checks TComponent ownership. Recorded logs its name into a shared vector when destroyed, so the
 * log shows the order in which an owner frees what it owns. Deleting an owned component removes it
 * from the owner's list.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/Component.h>

using namespace spawnlink;

namespace {

class Recorded : public TComponent {
 public:
  Recorded(TComponent* owner, std::string name, std::vector<std::string>& log)
      : TComponent(owner), log_(log) {
    SetName(name);
  }
  ~Recorded() override { log_.push_back(Name()); }

 private:
  // A reference; the vector must outlive every Recorded.
  std::vector<std::string>& log_;
};

}  // namespace

TEST(TComponent, OwnerDestroysItsComponentsLastCreatedFirst) {
  std::vector<std::string> log;
  {
    Recorded form(nullptr, "form", log);
    auto* first = new Recorded(&form, "first", log);
    new Recorded(first, "first.child", log);
    new Recorded(&form, "second", log);
    auto* third = new Recorded(&form, "third", log);
    ASSERT_EQ(form.ComponentCount(), 3u);
    EXPECT_EQ(form.Components(0), first);
    EXPECT_EQ(third->Owner(), &form);

    delete third;  // leaves the owner's list
    EXPECT_EQ(form.ComponentCount(), 2u);
    EXPECT_EQ(form.Components(1)->Name(), "second");
  }
  // Trace: third is deleted by hand. Then form's ~Recorded logs "form" before its TComponent base
  // frees second and first, newest first. first's base then frees first.child.
  EXPECT_EQ(log, (std::vector<std::string>{"third", "form", "second", "first", "first.child"}));
}
