# The task through an application on the headless backend, fake audio and keys, and a loopback
# stand-in for the API.
if(NOT TARGET platform_desktop_headless OR NOT TARGET platform_http_test_support)
  set(skip_test TRUE)
  return()
endif()
set(test_labels LABELS audio engine http)
set(test_libraries platform_desktop_headless platform_audio_fake platform_keys_fake
                   platform_http_test_support)
