// The OpenGL backend on GLX: the pixel format, the context of the requested version and profile, and
// the view's own function table, loaded through glXGetProcAddress while the context is current.
//
// glad's header must come before GLX's, which would otherwise bring in the system's gl.h.
#include <glad/gl.h>

#include <GL/glx.h>

#include <cstring>

#include "platform/pugl/pugl_internal.h"

#ifndef GLX_CONTEXT_MAJOR_VERSION_ARB
// These extension tokens are defined only when the included GLX header lacks them, so the
// attribute lists below also compile against headers without the ARB create-context extension.
#define GLX_CONTEXT_MAJOR_VERSION_ARB 0x2091
#define GLX_CONTEXT_MINOR_VERSION_ARB 0x2092
#endif
#ifndef GLX_SWAP_METHOD_OML
// Likewise for the OML swap-method query that glxChooseVisual uses to find configurations whose
// swap copies.
#define GLX_SWAP_METHOD_OML 0x8060
#define GLX_SWAP_COPY_OML 0x8062
#endif
#ifndef GLX_CONTEXT_PROFILE_MASK_ARB
// Profile tokens, sent only when the server lists GLX_ARB_create_context_profile.
#define GLX_CONTEXT_PROFILE_MASK_ARB 0x9126
#define GLX_CONTEXT_CORE_PROFILE_BIT_ARB 0x00000001
#define GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB 0x00000002
#endif

namespace pugl_detail {

// Per-view GLX state. glxChooseVisual creates it and sets `config` before the window exists,
// glxCreate fills `context` and `table`, and glxDestroy frees it. The getters below treat a null
// context as no backend.
struct GlxState {
    GLXFBConfig config = nullptr;
    GLXContext context = nullptr;
    // Read back from the chosen configuration rather than taken from the hint; glxSwap skips the
    // swap when it is false.
    bool doubleBuffer = true;
    bool swapCopies = false; // a swap copies the back buffer and leaves it as it was
    // Filled by glad while the context is current; glxTable hands it out only while `context` is
    // set.
    GladGLContext table{};
};

// Defined here because GlxState is complete only in this file, while the view's unique_ptr in
// pugl_internal.h sees an incomplete type.
void GlxStateDeleter::operator()(GlxState* state) const {
    delete state;
}

namespace {

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMesa = int (*)(unsigned);

// Matches whole space-separated words only. For the list "GLX_EXT_swap_control_tear
// GLX_EXT_swap_control" and the name "GLX_EXT_swap_control", the first hit is followed by '_', so
// it is rejected; the search resumes `length` characters later and finds the exact word. A null
// list means no extensions.
bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    const size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        const bool startsWord = p == list || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord) return true;
    }
    return false;
}

// Adapter to glad's user-pointer loader; the pointer argument is ignored. glxCreate calls glad
// with it only while the new context is current.
GLADapiproc loadGlFunction(void*, const char* name) {
    return reinterpret_cast<GLADapiproc>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// Turns PUGL_DONT_CARE into the caller's value. glxChooseVisual passes 0, and GLX sizes are
// minimums, so an alpha hint of PUGL_DONT_CARE accepts any alpha size.
int hint(const PuglView* view, PuglViewHint which, int dontCare) {
    const int value = view->hints[which];
    return value == PUGL_DONT_CARE ? dontCare : value;
}

// Creates the context, trapping the server's refusal (BadMatch for an unsupported version, for
// instance) instead of letting it reach an error handler that ends the process.
GLXContext createContext(PuglView* view, GlxState& glx) {
    PuglWorld* world = view->world;
    Display* display = world->display;
    const int screen = DefaultScreen(display);
    const char* extensions = glXQueryExtensionsString(display, screen);
    GLXContext context = nullptr;
    // The ARB path requests the hinted version and profile. Without it, the legacy call below
    // gives whatever version the driver chooses.
    if (hasExtension(extensions, "GLX_ARB_create_context")) {
        const auto create = reinterpret_cast<CreateContextAttribs>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
        if (create) {
            // At most seven slots are used: two version pairs, one profile pair and the
            // terminator.
            int attributes[16];
            int n = 0;
            attributes[n++] = GLX_CONTEXT_MAJOR_VERSION_ARB;
            attributes[n++] = view->hints[PUGL_CONTEXT_VERSION_MAJOR];
            attributes[n++] = GLX_CONTEXT_MINOR_VERSION_ARB;
            attributes[n++] = view->hints[PUGL_CONTEXT_VERSION_MINOR];
            if (hasExtension(extensions, "GLX_ARB_create_context_profile")) {
                attributes[n++] = GLX_CONTEXT_PROFILE_MASK_ARB;
                // Any profile hint other than core, PUGL_DONT_CARE included, asks for
                // compatibility.
                attributes[n++] = view->hints[PUGL_CONTEXT_PROFILE] == PUGL_OPENGL_CORE_PROFILE
                                      ? GLX_CONTEXT_CORE_PROFILE_BIT_ARB
                                      : GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB;
            }
            attributes[n] = None;
            // The server reports a refusal asynchronously, so the world's error count is compared
            // before the call and after the XSync that flushes it.
            const unsigned errorsBefore = world->xErrorCount.load();
            context = create(display, glx.config, nullptr, True, attributes);
            XSync(display, False);
            // A handle that came back despite a recorded error is destroyed, so the fallback below
            // gets its turn.
            if (world->xErrorCount.load() != errorsBefore && context) {
                glXDestroyContext(display, context);
                context = nullptr;
            }
        }
    }
    // The GLX 1.3 call is the fallback when the ARB extension or its entry point is missing or
    // creation failed. It is skipped once the connection is lost.
    if (!context && !world->ioError) {
        const unsigned errorsBefore = world->xErrorCount.load();
        context = glXCreateNewContext(display, glx.config, GLX_RGBA_TYPE, nullptr, True);
        XSync(display, False);
        if (world->xErrorCount.load() != errorsBefore && context) {
            glXDestroyContext(display, context);
            context = nullptr;
        }
    }
    // A connection lost during either attempt yields null, even when a handle came back.
    return world->ioError ? nullptr : context;
}

// glxCreate calls this while the context is current, because the MESA entry point acts on the
// current context rather than a drawable. Negative intervals, PUGL_DONT_CARE among them, keep the
// driver's setting. EXT is preferred, and MESA is used only without it.
void applySwapInterval(PuglView* view) {
    const int interval = view->hints[PUGL_SWAP_INTERVAL];
    if (interval == PUGL_DONT_CARE || interval < 0) return;
    Display* display = view->world->display;
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    if (hasExtension(extensions, "GLX_EXT_swap_control")) {
        if (const auto set = reinterpret_cast<SwapIntervalExt>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT"))))
            set(display, view->window, interval);
    } else if (hasExtension(extensions, "GLX_MESA_swap_control")) {
        if (const auto set = reinterpret_cast<SwapIntervalMesa>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA"))))
            set(static_cast<unsigned>(interval));
    }
}

} // namespace

PuglStatus glxChooseVisual(PuglView* view, XVisualInfo** visual) {
    Display* display = view->world->display;
    const int screen = DefaultScreen(display);
    int major = 0, minor = 0;
    // FB configurations need GLX 1.3, so a 1.2 server fails with PUGL_SET_FORMAT_FAILED.
    if (!glXQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 3))
        return PUGL_SET_FORMAT_FAILED;

    // PUGL_DONT_CARE becomes GLX_DONT_CARE, and any other nonzero hint becomes True.
    const int doubleBuffer = view->hints[PUGL_DOUBLE_BUFFER];
    const int attributes[] = {GLX_X_RENDERABLE,
                              True,
                              GLX_DRAWABLE_TYPE,
                              GLX_WINDOW_BIT,
                              GLX_RENDER_TYPE,
                              GLX_RGBA_BIT,
                              GLX_X_VISUAL_TYPE,
                              GLX_TRUE_COLOR,
                              GLX_RED_SIZE,
                              hint(view, PUGL_RED_BITS, 0),
                              GLX_GREEN_SIZE,
                              hint(view, PUGL_GREEN_BITS, 0),
                              GLX_BLUE_SIZE,
                              hint(view, PUGL_BLUE_BITS, 0),
                              GLX_ALPHA_SIZE,
                              hint(view, PUGL_ALPHA_BITS, 0),
                              GLX_DEPTH_SIZE,
                              hint(view, PUGL_DEPTH_BITS, 0),
                              GLX_STENCIL_SIZE,
                              hint(view, PUGL_STENCIL_BITS, 0),
                              GLX_DOUBLEBUFFER,
                              doubleBuffer == PUGL_DONT_CARE ? static_cast<int>(GLX_DONT_CARE)
                                                             : (doubleBuffer ? True : False),
                              None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count);
    // A non-null list with no entries is still freed.
    if (!configs || count <= 0) {
        if (configs) XFree(configs);
        return PUGL_SET_FORMAT_FAILED;
    }
    // The configurations come best first; among them prefer one of the screen's own depth, so that
    // a 24-bit parent does not get a 32-bit child with an alpha channel that a compositor would use,
    // and then one whose swap copies (its back buffer stays as it was drawn).
    const bool swapMethods = hasExtension(glXQueryExtensionsString(display, screen), "GLX_OML_swap_method");
    // Always false without GLX_OML_swap_method, so the score's low bit is set only where the query
    // exists.
    auto swapCopies = [&](GLXFBConfig config) {
        int method = 0;
        return swapMethods &&
               glXGetFBConfigAttrib(display, config, GLX_SWAP_METHOD_OML, &method) == Success &&
               method == GLX_SWAP_COPY_OML;
    };
    GLXFBConfig chosen = nullptr;
    XVisualInfo* chosenVisual = nullptr;
    // The screen's depth scores 2 and a copying swap scores 1, so depth outweighs copying: a
    // 24-bit non-copying config (2) beats a 32-bit copying one (1).
    int chosenScore = -1;
    // The loop stops at the first score of 3, which cannot be beaten. Ties keep the earlier,
    // better-ranked configuration.
    for (int i = 0; i < count && chosenScore < 3; ++i) {
        XVisualInfo* candidate = glXGetVisualFromFBConfig(display, configs[i]);
        if (!candidate) continue;
        const int score =
            (candidate->depth == DefaultDepth(display, screen) ? 2 : 0) + (swapCopies(configs[i]) ? 1 : 0);
        if (score > chosenScore) {
            // Every visual that is not kept is freed here; the kept one passes to the caller
            // through `visual`.
            if (chosenVisual) XFree(chosenVisual);
            chosen = configs[i];
            chosenVisual = candidate;
            chosenScore = score;
        } else {
            XFree(candidate);
        }
    }
    XFree(configs);
    if (!chosenVisual) return PUGL_SET_FORMAT_FAILED;

    // A failed allocation becomes PUGL_NO_MEMORY after the visual is freed, so nothing is left
    // behind.
    try {
        view->glx.reset(new GlxState);
    } catch (...) {
        XFree(chosenVisual);
        return PUGL_NO_MEMORY;
    }
    view->glx->config = chosen;
    // Queried because the hint may have been PUGL_DONT_CARE.
    int isDouble = 0;
    glXGetFBConfigAttrib(display, chosen, GLX_DOUBLEBUFFER, &isDouble);
    view->glx->doubleBuffer = isDouble != 0;
    // For example, a double-buffered config with score 3 keeps its back buffer, while one with
    // score 2 does not.
    view->glx->swapCopies = view->glx->doubleBuffer && (chosenScore & 1) != 0;
    *visual = chosenVisual;
    return PUGL_SUCCESS;
}

// Needs a successful glxChooseVisual and a window created with its visual. A context that cannot
// be made current is destroyed, so `context` stays null on every failure.
PuglStatus glxCreate(PuglView* view) {
    if (!view->glx) return PUGL_CREATE_CONTEXT_FAILED;
    GlxState& glx = *view->glx;
    Display* display = view->world->display;
    glx.context = createContext(view, glx);
    if (!glx.context) return PUGL_CREATE_CONTEXT_FAILED;
    if (!glXMakeCurrent(display, view->window, glx.context)) {
        glXDestroyContext(display, glx.context);
        glx.context = nullptr;
        return PUGL_CREATE_CONTEXT_FAILED;
    }
    // A context whose version cannot be read leaves a partly loaded table; the caller finds that out
    // from the version string, as it does for a context that is too old.
    gladLoadGLContextUserPtr(&glx.table, loadGlFunction, nullptr);
    applySwapInterval(view);
    // No context is left current on return; drawing enters it through glxEnter.
    glXMakeCurrent(display, None, nullptr);
    return PUGL_SUCCESS;
}

// If this view's context is current it is released first, so the thread is not left bound to a
// destroyed context. After a lost connection, only the local state is freed.
void glxDestroy(PuglView* view) {
    if (!view->glx) return;
    PuglWorld* world = view->world;
    if (view->glx->context && !world->ioError) {
        if (glXGetCurrentContext() == view->glx->context) glXMakeCurrent(world->display, None, nullptr);
        glXDestroyContext(world->display, view->glx->context);
    }
    view->glx.reset();
}

// A window destroyed by the server fails here, because there is no drawable left to bind.
PuglStatus glxEnter(PuglView* view) {
    if (!view->glx || !view->glx->context || view->windowGone || view->world->ioError) return PUGL_FAILURE;
    // Current already: binding it again would ask the server for the window's geometry once more.
    if (glXGetCurrentContext() == view->glx->context && glXGetCurrentDrawable() == view->window)
        return PUGL_SUCCESS;
    return glXMakeCurrent(view->world->display, view->window, view->glx->context) ? PUGL_SUCCESS
                                                                                  : PUGL_FAILURE;
}

// Releases whatever context is current on this thread, without checking that it is this view's.
PuglStatus glxLeave(PuglView* view) {
    if (!view->glx || !view->glx->context || view->world->ioError) return PUGL_FAILURE;
    return glXMakeCurrent(view->world->display, None, nullptr) ? PUGL_SUCCESS : PUGL_FAILURE;
}

// A single-buffered view succeeds without swapping.
PuglStatus glxSwap(PuglView* view) {
    if (!view->glx || !view->glx->context || view->windowGone || view->world->ioError) return PUGL_FAILURE;
    if (view->glx->doubleBuffer) glXSwapBuffers(view->world->display, view->window);
    return PUGL_SUCCESS;
}

// False before glxCreate and after a failed one, since `context` is still null then.
bool glxBackBufferKept(const PuglView* view) {
    return view->glx && view->glx->context && view->glx->swapCopies;
}

GladGLContext* glxTable(PuglView* view) {
    return view->glx && view->glx->context ? &view->glx->table : nullptr;
}

} // namespace pugl_detail
