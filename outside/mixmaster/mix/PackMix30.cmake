# Run in the staging folder: packs the Mixmaster distribution archive.
file(REMOVE ${OUT})
file(ARCHIVE_CREATE OUTPUT ${OUT} PATHS mixlib.so mix mix.cfg FORMAT zip)
