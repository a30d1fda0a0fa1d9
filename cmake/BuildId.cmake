# Build identification records are written here at configure time.
set(TAMO_GENERATED_SOURCES)
