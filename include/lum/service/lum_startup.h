// The library's start-up: registers every React Native module of the library
// with NativeModuleRegistry::shared() and every library default of the
// LMSingletonFactory slots, so pages and the factory find them before any
// page or service exists.
//
// The host calls startLumFoundation() once at launch, after installing its
// settings (Settings::install or LUM_SETTINGS), before any page loads. The
// registrations only describe modules and makers: nothing is built, no file is
// read and nothing is sent. It also registers the library's route table with
// the URL router (LumRouter::mapFoundationControllersOnce).
//
// Guarantees:
//   - When startLumFoundation() returns, every module of the list in
//     lum_startup.cc is registered and every slot with a library default has
//     its maker.
//   - The first call in a process does the work; later calls do nothing.
//   - resetSingletons() empties the module registry and the factory's makers
//     and forgets that the library was started: the next call registers
//     everything again.
//   - Callable from any thread; a call made while another is registering
//     returns only after that registration is complete.
//
// Persists nothing.
#pragma once

namespace lum {

void startLumFoundation();

// The factory slots' library defaults (LMSingletonFactory::registerDefault):
// the API client's shared instance and the memory object's shared instance.
// (The display helper's default, Global::sharedGlobal(), is registered by
// registerGlobalFactoryDefault() in ui/global.h.)
// Called by startLumFoundation(); defined in lm_factory_defaults.cc.
void registerFactoryDefaults();

}  // namespace lum
