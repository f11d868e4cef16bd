# Capture, playback and the listing against the private daemon of scripts/with-pulse.sh.
if(NOT TARGET platform_audio_pulse)
  set(skip_test TRUE)
  return()
endif()
set(test_labels LABELS audio PULSE)
set(test_libraries platform_audio_pulse platform_audio_pulse_test_support quorvane_playback
                   quorvane_settings platform_keys_fake)
