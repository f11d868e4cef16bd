# The recorder wired to an application on the headless backend.
if(NOT TARGET platform_desktop_headless)
  set(skip_test TRUE)
  return()
endif()
set(test_libraries platform_desktop_headless platform_audio_fake)
