// Opaque handles of the platform layer: windows and drawing contexts.
#pragma once

struct Platform_Window;
struct Draw_Context;
struct Draw_Object;
using Window_Handle = Platform_Window*;

// The off-screen image that every painter mirrors its drawing into.
struct Platform_Image;
