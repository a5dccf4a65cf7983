#pragma once

// How the web views paint. On a machine without a GPU, Mesa runs WebKit's GL in software, and
// painting layers through it costs memory that painting them on the CPU does not.

namespace tv::shell {

// Whether the GL that WebKit will render with draws in software (Mesa's llvmpipe/softpipe), as the
// EGL device reports it. False when EGL cannot tell.
bool gl_renders_in_software();

// Before the first web process starts: on a software GL, WebKit paints layers with its CPU painter
// instead of through the GL. Each GL painting thread keeps a texture cache that WebKit never trims,
// and on a software GL those textures are ordinary process memory: a class grew the program by
// about 80 MB more that way, for no gain in speed. Keeps a choice already made in the environment.
void choose_layer_painting(bool software_gl);

}  // namespace tv::shell
