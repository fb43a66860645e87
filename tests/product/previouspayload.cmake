# The payload of the build before this one: this build's, with a note after the image of
# Orvanta.exe and a file of its own.
# Usage: cmake -DFROM=<this build's payload> -DTO=<folder> -P previouspayload.cmake
file(REMOVE_RECURSE ${TO})
file(COPY ${FROM}/ DESTINATION ${TO})
file(APPEND ${TO}/Orvanta.exe "\nOrvanta 1.0.0.31\n")
file(WRITE ${TO}/release-notes.txt "Orvanta 1.0.0.31\n")
