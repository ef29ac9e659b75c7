# The floors of the house, checked: each row compiles `#include "header"` with
# the include path of one target. "unreachable" rows are includes across the
# layers that must not compile; "compiles" rows are includes the layer is
# meant to have, so that a probe that could never find anything fails.
set(MX_INCLUDE_TABLE
  # target                  header                          expected
  "mx_card                  gfx/graphics.h                  compiles"
  "mx_card                  program_state.h                 compiles"
  "mx_card                  sdl/sdl_platform.h              unreachable"
  "mx_card                  headless/headless_platform.h    unreachable"
  "mx_card                  web/web_bridge.h                unreachable"
  "mx_card                  clock.h                         unreachable"
  "mx_clock                 panels.h                        unreachable"
  "mx_panels                miranox.h                       unreachable"
  "mx_app                   render_run.h                    unreachable"
  "mx_state                 card.h                          unreachable"
  "mx_platform              services/keyboard.h             unreachable"
  "mx_services              platform.h                      compiles"
  "mx_services              headless/headless_platform.h    unreachable"
  "mx_services              gfx/graphics.h                  unreachable"
  "mx_text                  gfx/raster.h                    unreachable"
  "mx_gfx                   program_state.h                 unreachable"
  "mx_headless              program_state.h                 unreachable"
  "mx_headless              gfx/graphics.h                  unreachable"
  "mx_render                headless/headless_platform.h    compiles"
  "mx_render                sdl/sdl_platform.h              unreachable"
  "mx_verify                sdl/sdl_platform.h              unreachable"
  "mx_verify                render_run.h                    compiles"
  "mx_verify                stream_file.h                   unreachable"
  "mx_session               stream_file.h                   unreachable"
  "mx_png                   stream_file.h                   unreachable"
  "mx_options               render_run.h                    unreachable"
  "mx_options               stream_file.h                   unreachable"
  "mx_pacing                gfx/framebuffer.h               compiles"
  "mx_pacing                program_state.h                 unreachable"
  "mx_pacing                sdl/sdl_platform.h              unreachable"
  "mx_audio                 gfx/graphics.h                  unreachable"
  "platform_gfx_tests       support/pixels.h                compiles"
  "platform_gfx_tests       stream_file.h                   unreachable"
  "platform_gfx_tests       program_state.h                 unreachable"
  "card_tests               render_run.h                    unreachable"
  "card_tests               clock.h                         unreachable"
  "app_tests                window_fixture.h                unreachable"
  "app_tests                sdl/sdl_platform.h              unreachable"
  "render_tests             card_model.h                    unreachable")
if(TARGET mx_sdl)
  list(APPEND MX_INCLUDE_TABLE
    "mx_sdl                   gfx/framebuffer.h               compiles"
    "mx_sdl                   program_state.h                 unreachable"
    "mx_sdl                   headless/headless_platform.h    unreachable")
endif()

foreach(row ${MX_INCLUDE_TABLE})
  string(REGEX REPLACE " +" ";" row "${row}")
  list(GET row 0 target)
  list(GET row 1 header)
  list(GET row 2 expected)
  string(MAKE_C_IDENTIFIER "${target}_${header}" probe)
  add_test(NAME Layers.${target}/${header}
           COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER}
                   "-DINCLUDES=$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>"
                   -DHEADER=${header} -DEXPECT=${expected}
                   -DWORK=${CMAKE_BINARY_DIR}/include_probes/${probe}
                   -P ${CMAKE_CURRENT_LIST_DIR}/include_probe.cmake)
endforeach()
