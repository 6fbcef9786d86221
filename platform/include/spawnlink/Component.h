#pragma once
// TComponent: ownership in the component library's style. An owner destroys the components it
// owns when it is destroyed, the last created first; a component destroyed on its own leaves its
// owner's list.
#include <cstddef>
#include <vector>

#include <spawnlink/Export.h>
#include <spawnlink/String.h>

namespace spawnlink {

class SPAWNLINK_API TComponent {
 public:
  explicit TComponent(TComponent* AOwner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const noexcept { return owner_; }
  const String& Name() const noexcept { return name_; }
  void SetName(const String& Value) { name_ = Value; }
  std::size_t ComponentCount() const noexcept { return components_.size(); }
  TComponent* Components(std::size_t Index) const { return components_.at(Index); }

 private:
  TComponent* owner_;
  String name_;
  std::vector<TComponent*> components_;
};

}  // namespace spawnlink
