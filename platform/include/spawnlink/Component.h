#pragma once
/// @file
/// TComponent: ownership in the component library's style. An owner destroys the components it
/// owns when it is destroyed, the last created first; a component destroyed on its own leaves its
/// owner's list.
#include <cstddef>
#include <vector>

#include <spawnlink/Export.h>
#include <spawnlink/String.h>

namespace spawnlink {

/// A node of an ownership tree. An owner destroys the components it owns when it is destroyed,
/// the last created first; a component destroyed on its own leaves its owner's list. Not
/// copyable.
class SPAWNLINK_API TComponent {
 public:
  /// Joins the end of `AOwner`'s list of owned components; `AOwner` may be null (no owner).
  explicit TComponent(TComponent* AOwner);
  /// Destroys the owned components, the last created first, then leaves the owner's list.
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  /// The owner given at construction, or null.
  TComponent* Owner() const noexcept { return owner_; }
  /// The name set with SetName; empty by default.
  const String& Name() const noexcept { return name_; }
  /// Sets the name that Name returns.
  void SetName(const String& Value) { name_ = Value; }
  /// How many components this one owns now.
  std::size_t ComponentCount() const noexcept { return components_.size(); }
  /// The owned component at `Index`, in the order they were created; throws std::out_of_range
  /// when `Index` is not less than ComponentCount().
  TComponent* Components(std::size_t Index) const { return components_.at(Index); }

 private:
  TComponent* owner_;
  String name_;
  std::vector<TComponent*> components_;
};

}  // namespace spawnlink
