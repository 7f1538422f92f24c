// Opaque handles of the platform layer: windows and drawing contexts.
#pragma once

struct Platform_Window;
struct Draw_Context;
using Window_Handle = Platform_Window*;
