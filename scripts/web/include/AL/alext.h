// The browser build's stand-in for OpenAL Soft's extension header: emscripten's
// OpenAL (on Web Audio) has none of these extensions, and says so when asked, so
// only the names the engine's backend refers to are declared (values as OpenAL Soft's).
#pragma once
#include <AL/al.h>
#include <AL/alc.h>

#ifndef ALC_APIENTRY
#define ALC_APIENTRY
#endif
#ifndef AL_APIENTRY
#define AL_APIENTRY
#endif

#define ALC_FORMAT_CHANNELS_SOFT 0x1990
#define ALC_FORMAT_TYPE_SOFT 0x1991
#define ALC_FLOAT_SOFT 0x1406
#define ALC_STEREO_SOFT 0x1501
#define ALC_CONNECTED 0x313

typedef ALCboolean(ALC_APIENTRY* PFNALCSETTHREADCONTEXTPROC)(ALCcontext* context);
typedef ALCdevice*(ALC_APIENTRY* LPALCLOOPBACKOPENDEVICESOFT)(const ALCchar*);
typedef ALCboolean(ALC_APIENTRY* LPALCISRENDERFORMATSUPPORTEDSOFT)(ALCdevice*, ALCsizei, ALCenum, ALCenum);
typedef void(ALC_APIENTRY* LPALCRENDERSAMPLESSOFT)(ALCdevice*, ALCvoid*, ALCsizei);
typedef void(AL_APIENTRY* LPALDEFERUPDATESSOFT)(void);
typedef void(AL_APIENTRY* LPALPROCESSUPDATESSOFT)(void);
