set(test_labels LABELS unit engine)
