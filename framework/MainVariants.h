// Main programs specialised to the frame's settings: the general program's
// text with option parameters, switched-off features and the inertia source
// written as constants, so the compiler drops every branch they decide.
// SIMD rasterisers (llvmpipe among them) otherwise run both sides of each
// uniform branch for every pixel. A variant is built once its settings have
// held for a few frames, so a knob sweep does not compile at every step, and
// only where the driver builds programs off the render thread: the general
// program draws until the driver reports the variant linked. Without that, a
// compile is a dropped frame, which a GPU's cheap uniform branches never repay.
// Once a show has settled, the variants of the effect's other looks (every
// other value of its first option, the glass's Style) are built in the
// background, so that a change of look finds its variant ready instead of
// drawing the general program, the most code any frame runs.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/ffglex/FFGLShader.h"

namespace ffglqs {
class Param;
}

namespace orv {

class MainVariants {
 public:
  static constexpr std::size_t kMaxFolded = 16;
  // Every style of a set with both Studio 3D states and a spare few.
  static constexpr std::size_t kCapacity = 20;
  static constexpr int kHoldFrames = 24;  // 0.4 s at 60 fps

  struct Key {
    // Per foldable slot: the folded value's bits, or kOpen (stays a uniform).
    std::array<std::uint32_t, kMaxFolded> bits{};
    bool operator==(const Key&) const = default;
  };
  static constexpr std::uint32_t kOpen = 0x7fc00001u;  // a NaN pattern no folded value has

  // Chooses the foldable parameters of a finished effect: options its code
  // mentions, the framework's feature switches when exactly 0, and the
  // inertia source when generic inertia is on.
  void configure(const std::vector<ffglqs::Param*>& params, std::string vertexText, const std::string& completedText,
                 bool genericInertia);

  // The key of this frame's settings.
  Key keyFor(bool largeOutput) const;

  // The program for `key`: an existing variant at once, a new one started
  // once the key has held long enough and used once the driver has linked it;
  // nullptr means "use the general program". Never waits for the driver.
  // Needs the GL context.
  ffglex::FFGLShader* select(const Key& key);

  // Once `current` has held for kHoldFrames and its own variant draws: builds
  // the variants of `current` with each other value of the first option, one
  // at a time; polls the one in flight. Only that option: a look is what a
  // show changes most, and all its values fit among the variants kept beside
  // others (every option and switch would not, and would build without end).
  // Drivers without a compile thread are left alone. Never waits for the
  // driver. Call after select, with the same key.
  void prepareNeighbours(const Key& current);

  // Off: always the general program (a reference for comparisons).
  void setEnabled(bool on) { enabled = on; }

  // Drops every variant (with the GL context current).
  void release();

  // Text of the variant for `key` (for tests).
  std::string variantText(const Key& key) const;
  // The parameter of each foldable slot in key order, nullptr for the inertia
  // source (for tests that walk every variant).
  std::vector<const ffglqs::Param*> foldedParams() const;
  // Variants kept (built or building), and those ready to draw with.
  std::size_t builtCount() const;
  std::size_t readyCount() const;

 private:
  struct Slot {
    const ffglqs::Param* param = nullptr;  // nullptr: the inertia source
    std::string name;
    bool switchOnly = false;  // folds only at exactly 0
  };
  struct Entry {
    Key key;
    ffglex::FFGLShader program;
    std::uint64_t lastUse = 0;
    bool used = false;
  };

  // The place for a new variant: a free one, else the least recently used.
  Entry& leastRecentlyUsed();
  Entry* find(const Key& key);
  // Whether `key` folds anything (all open is the general program).
  bool foldsAny(const Key& key) const;
  // The build of `e`; a failed one is dropped and specialising stops.
  ffglex::FFGLShader::Build poll(Entry& e);
  void forgetPreparation();
  // `current` with each other value of the first option.
  std::vector<Key> neighboursOf(const Key& current) const;
  ffglex::FFGLShader& place(Entry& slot, const Key& key);

  std::vector<Slot> slots;
  std::string vertex;
  std::string generalText;
  std::array<Entry, kCapacity> entries;
  Key candidate{};
  int held = 0;
  // The key of the latest select and the frames it has held (up to kHoldFrames).
  Key selected{};
  int heldSelected = 0;
  // Neighbour preparation: whose neighbours, which are left, which is building.
  bool havePreparedFor = false;
  Key preparedFor{};
  std::vector<Key> toPrepare;
  std::size_t nextToPrepare = 0;
  Entry* preparing = nullptr;
  Key preparingKey{};
  std::uint64_t frameCounter = 0;
  bool disabled = false;  // a variant failed to build
  bool enabled = true;
};

}  // namespace orv
