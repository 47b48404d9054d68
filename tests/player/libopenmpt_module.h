// A song opened in libopenmpt for the tests that compare with it (with libopenmpt only).
#pragma once

#ifdef ZQ_HAVE_LIBOPENMPT
#include <libopenmpt/libopenmpt.h>

#include <memory>

#include "module_fixture.h"

namespace fixture {

struct LibopenmptDestroy {
  void operator()(openmpt_module* mod) const { openmpt_module_destroy(mod); }
};
using LibopenmptModule = std::unique_ptr<openmpt_module, LibopenmptDestroy>;

// The file opened in libopenmpt with volume ramps off, so that a tick read on its own
// holds that tick's levels; null where libopenmpt refuses the file.
inline LibopenmptModule OpenInLibopenmpt(const Bytes& file) {
  LibopenmptModule mod(openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr, nullptr,
                                                          nullptr, nullptr, nullptr, nullptr));
  if (mod) openmpt_module_set_render_param(mod.get(), OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
  return mod;
}

}  // namespace fixture

#endif
