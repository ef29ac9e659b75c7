// The pages the hub serves, taken into the program's read-only data by the assembler.
#include "hub_assets.h"

// MIRANOX_HUB_PAGE_FILE and MIRANOX_HUB_CONTROL_FILE are set by the build.
#define MX_STRINGIFY2(x) #x
// Places two files chosen at build time in read-only data and returns each as a view of its bytes,
// with no copy and no file access at run time. The second macro level expands the build's path
// macros before they are quoted; without it .incbin would be given the macro's name.
#define MX_STRINGIFY(x) MX_STRINGIFY2(x)

__asm__(".pushsection .rodata\n"
        ".balign 16\n"
        ".globl mx_hub_page_start\n"
        ".globl mx_hub_page_end\n"
        ".globl mx_hub_control_start\n"
        ".globl mx_hub_control_end\n"
        ".hidden mx_hub_page_start, mx_hub_page_end, mx_hub_control_start, mx_hub_control_end\n"
        "mx_hub_page_start:\n"
        ".incbin \"" MX_STRINGIFY(MIRANOX_HUB_PAGE_FILE) "\"\n"
        "mx_hub_page_end:\n"
        ".balign 16\n"
        "mx_hub_control_start:\n"
        ".incbin \"" MX_STRINGIFY(MIRANOX_HUB_CONTROL_FILE) "\"\n"
        "mx_hub_control_end:\n"
        ".popsection\n");

extern "C" {
// Declared as arrays so that each name is the label's address; a pointer would take its value from
// the page's first bytes.
extern const char mx_hub_page_start[];
extern const char mx_hub_page_end[];
extern const char mx_hub_control_start[];
extern const char mx_hub_control_end[];
}

std::string_view hubPage() {
  // The length comes from the two labels, as .incbin adds no closing zero byte.
  return {mx_hub_page_start, static_cast<std::size_t>(mx_hub_page_end - mx_hub_page_start)};
}

std::string_view hubControlPage() {
  return {mx_hub_control_start,
          static_cast<std::size_t>(mx_hub_control_end - mx_hub_control_start)};
}
