#include "framework/MainVariants.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kit/Log.h"
#include "kit/ffglqs/Param.h"

namespace orv {
namespace {

// Feature switches of the framework's wrapper: at exactly 0 their whole
// branch is dead.
const char* const kSwitches[] = {"Inertia", "Studio_3D", "Volume_3D", "Motion"};

bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::size_t countWord(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) {
    const bool startOk = at == 0 || !isIdentChar(text[at - 1]);
    const std::size_t end = at + word.size();
    const bool endOk = end >= text.size() || !isIdentChar(text[end]);
    n += startOk && endOk ? 1 : 0;
  }
  return n;
}

std::uint32_t bitsOf(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

// A GLSL float literal that reads back as exactly `v`.
std::string floatLiteral(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", double(v));
  std::string s = buf;
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

void MainVariants::configure(const std::vector<ffglqs::Param*>& params, std::string vertexText,
                             const std::string& completedText, bool genericInertia) {
  slots.clear();
  vertex = std::move(vertexText);
  generalText = completedText;
  disabled = false;
  held = 0;
  forgetPreparation();
  for (const ffglqs::Param* p : params) {
    if (!p || slots.size() >= kMaxFolded) continue;
    const std::string& name = p->GetName();
    // Declared once by the kit; folding pays only where the code uses it.
    if (countWord(completedText, name) < 2) continue;
    const bool option = p->GetType() == FF_TYPE_OPTION;
    bool isSwitch = false;
    for (const char* s : kSwitches) isSwitch |= name == s;
    if (option || isSwitch) slots.push_back({p, name, !option});
  }
  if (genericInertia && slots.size() < kMaxFolded && countWord(completedText, "fxInertiaPre") >= 2)
    slots.push_back({nullptr, "fxInertiaPre", false});
}

MainVariants::Key MainVariants::keyFor(bool largeOutput) const {
  Key key;
  key.bits.fill(kOpen);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Slot& s = slots[i];
    const float v = s.param ? s.param->GetValue() : (largeOutput ? 1.0f : 0.0f);
    if (!std::isfinite(v)) continue;
    if (s.switchOnly && v != 0.0f) continue;
    key.bits[i] = bitsOf(v == 0.0f ? 0.0f : v);  // -0 and +0 fold alike
  }
  return key;
}

std::string MainVariants::variantText(const Key& key) const {
  std::string text = generalText;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (key.bits[i] == kOpen) continue;
    float v;
    std::memcpy(&v, &key.bits[i], 4);
    const std::string decl = "uniform float " + slots[i].name + ";\n";
    for (std::size_t at = text.find(decl); at != std::string::npos; at = text.find(decl, at + 1)) {
      if (at != 0 && text[at - 1] != '\n') continue;
      text.replace(at, decl.size(), "const float " + slots[i].name + " = " + floatLiteral(v) + ";\n");
      break;
    }
  }
  return text;
}

std::vector<const ffglqs::Param*> MainVariants::foldedParams() const {
  std::vector<const ffglqs::Param*> v;
  for (const Slot& s : slots) v.push_back(s.param);
  return v;
}

ffglex::FFGLShader* MainVariants::select(const Key& key) {
  ++frameCounter;
  if (key == selected) {
    heldSelected = std::min(heldSelected + 1, kHoldFrames);
  } else {
    selected = key;
    heldSelected = 1;
  }
  if (!enabled || disabled || slots.empty() || !foldsAny(key)) return nullptr;

  if (Entry* e = find(key)) {
    e->lastUse = frameCounter;
    return poll(*e) == ffglex::FFGLShader::Build::Ready ? &e->program : nullptr;
  }
  if (!(key == candidate)) {
    candidate = key;
    held = 0;
    // Built already, by another instance or one that ended: nothing to wait for.
    Entry& slot = leastRecentlyUsed();
    if (slot.program.AdoptBuilt(vertex, variantText(key))) return &place(slot, key);
  }
  if (++held < kHoldFrames || !ffglex::FFGLShader::CompilesInParallel()) return nullptr;

  Entry& slot = leastRecentlyUsed();
  slot.program.StartCompile(vertex, variantText(key), "main variant");
  place(slot, key);
  // Another instance may have built it already.
  return slot.program.IsReady() ? &slot.program : nullptr;
}

std::vector<MainVariants::Key> MainVariants::neighboursOf(const Key& current) const {
  std::vector<Key> keys;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Slot& s = slots[i];
    if (!s.param || s.switchOnly) continue;
    for (std::size_t e = 0; e < s.param->GetNumElements(); ++e) {
      float v = 0.0f;
      if (!s.param->GetElementValue(e, v) || !std::isfinite(v)) continue;
      Key k = current;
      k.bits[i] = bitsOf(v == 0.0f ? 0.0f : v);
      if (!(k == current)) keys.push_back(k);
    }
    break;  // the first option only
  }
  return keys;
}

void MainVariants::prepareNeighbours(const Key& current) {
  if (!enabled || disabled || slots.empty() || !ffglex::FFGLShader::CompilesInParallel()) return;
  // Settings that still move (a knob being turned) prepare nothing.
  if (!(current == selected) || heldSelected < kHoldFrames) return;
  const Entry* own = find(current);
  if (!own || !own->program.IsReady()) return;
  if (!havePreparedFor || !(current == preparedFor)) {
    havePreparedFor = true;
    preparedFor = current;
    toPrepare = neighboursOf(current);
    nextToPrepare = 0;
  }
  if (preparing) {
    // The slot may have gone to another key since.
    if (preparing->used && preparing->key == preparingKey) {
      const ffglex::FFGLShader::Build build = poll(*preparing);
      if (build == ffglex::FFGLShader::Build::Pending) return;
      if (build != ffglex::FFGLShader::Build::Ready) {
        preparing = nullptr;
        return;
      }
    }
    preparing = nullptr;
  }
  while (nextToPrepare < toPrepare.size()) {
    const Key& key = toPrepare[nextToPrepare++];
    if (!foldsAny(key) || find(key)) continue;  // the general program, or there already
    Entry& slot = leastRecentlyUsed();
    if (&slot == own) return;  // no room beside the variant in use
    const std::string text = variantText(key);
    if (slot.program.AdoptBuilt(vertex, text)) {
      place(slot, key);
      continue;
    }
    slot.program.StartCompile(vertex, text, "main variant");
    place(slot, key);
    preparing = &slot;
    preparingKey = key;
    return;
  }
}

bool MainVariants::foldsAny(const Key& key) const {
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (key.bits[i] != kOpen) return true;
  return false;
}

ffglex::FFGLShader::Build MainVariants::poll(Entry& e) {
  const ffglex::FFGLShader::Build build = e.program.Poll();
  if (build == ffglex::FFGLShader::Build::Ready || build == ffglex::FFGLShader::Build::Pending) return build;
  // The general program is always there; stop specialising rather than retry.
  ffgl::LogToHost(e.program.GetLastError());
  e.program.FreeGLResources();
  e.used = false;
  disabled = true;
  return build;
}

void MainVariants::forgetPreparation() {
  havePreparedFor = false;
  toPrepare.clear();
  nextToPrepare = 0;
  preparing = nullptr;
}

MainVariants::Entry* MainVariants::find(const Key& key) {
  for (Entry& e : entries)
    if (e.used && e.key == key) return &e;
  return nullptr;
}

MainVariants::Entry& MainVariants::leastRecentlyUsed() {
  Entry* slot = &entries[0];
  for (Entry& e : entries) {
    if (!e.used) return e;
    if (e.lastUse < slot->lastUse) slot = &e;
  }
  return *slot;
}

ffglex::FFGLShader& MainVariants::place(Entry& slot, const Key& key) {
  slot.key = key;
  slot.used = true;
  slot.lastUse = frameCounter;
  return slot.program;
}

void MainVariants::release() {
  for (Entry& e : entries) {
    e.program.FreeGLResources();
    e.used = false;
  }
  held = 0;
  candidate = Key{};
  forgetPreparation();
  heldSelected = 0;
}

std::size_t MainVariants::builtCount() const {
  std::size_t n = 0;
  for (const Entry& e : entries) n += e.used ? 1 : 0;
  return n;
}

std::size_t MainVariants::readyCount() const {
  std::size_t n = 0;
  for (const Entry& e : entries) n += e.used && e.program.IsReady() ? 1 : 0;
  return n;
}

}  // namespace orv
