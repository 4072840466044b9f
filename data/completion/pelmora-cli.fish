# fish completion for pelmora-cli, installed as
# /usr/share/fish/vendor_completions.d/pelmora-cli.fish.

# A new command is one word here, one line for its description and a line per option.
set -l commands info export verify thumbnail encode formats

complete -c pelmora-cli -f
complete -c pelmora-cli -s h -l help -d 'Show the usage'
complete -c pelmora-cli -n "not __fish_seen_subcommand_from $commands" -s v -l version -d 'Show the version'

complete -c pelmora-cli -n "not __fish_seen_subcommand_from $commands" -a info -d "Print a movie's description"
complete -c pelmora-cli -n "not __fish_seen_subcommand_from $commands" -a export -d 'Write the poster and frames as pictures, or a video'
complete -c pelmora-cli -n "not __fish_seen_subcommand_from $commands" -a verify -d 'Decode every frame and report problems'
complete -c pelmora-cli -n "not __fish_seen_subcommand_from $commands" -a thumbnail -d 'Write the poster as a small PNG picture'
complete -c pelmora-cli -n "not __fish_seen_subcommand_from $commands" -a encode -d 'Make a movie of a video or of pictures'
complete -c pelmora-cli -n "not __fish_seen_subcommand_from $commands" -a formats -d 'List the movie formats'

complete -c pelmora-cli -n '__fish_seen_subcommand_from info' -l json -d 'Print one JSON object'

complete -c pelmora-cli -n '__fish_seen_subcommand_from export' -l out -x -a '(__fish_complete_directories)' -d 'Folder to write the pictures into'
complete -c pelmora-cli -n '__fish_seen_subcommand_from export' -l frames -x -a all -d 'FIRST-LAST or all'
complete -c pelmora-cli -n '__fish_seen_subcommand_from export' -l no-poster -d 'Do not write the poster'
complete -c pelmora-cli -n '__fish_seen_subcommand_from export' -l format -x -a 'bmp png' -d 'Picture format'
complete -c pelmora-cli -n '__fish_seen_subcommand_from export' -l jobs -x -d 'Threads for the export'
complete -c pelmora-cli -n '__fish_seen_subcommand_from export' -l ffmpeg -r -F -d 'Make a video file with ffmpeg'
complete -c pelmora-cli -n '__fish_seen_subcommand_from export' -l codec -x -a 'lossless h264' -d 'Video codec'

complete -c pelmora-cli -n '__fish_seen_subcommand_from thumbnail' -l size -x -d 'Largest width and height in pixels'

complete -c pelmora-cli -n '__fish_seen_subcommand_from encode' -l out -r -F -d 'Movie to write'
complete -c pelmora-cli -n '__fish_seen_subcommand_from encode' -l format -x -a 'vdt svd xvd' -d 'Movie format'
complete -c pelmora-cli -n '__fish_seen_subcommand_from encode' -l codes -x -a 'packed unpacked none auto' -d 'Compressed frame codes'
complete -c pelmora-cli -n '__fish_seen_subcommand_from encode' -l rate -x -d 'Frames a second, N or N/D'
complete -c pelmora-cli -n '__fish_seen_subcommand_from encode' -l aspect -x -a '1 1.25' -d 'Pixel aspect'
complete -c pelmora-cli -n '__fish_seen_subcommand_from encode' -l poster -x -d 'Frame shown as poster'
complete -c pelmora-cli -n '__fish_seen_subcommand_from encode' -l keyframes -x -d 'Every N-th frame encoded on its own'
complete -c pelmora-cli -n '__fish_seen_subcommand_from encode' -l dither -x -a 'none ordered fs' -d 'Dithering'
complete -c pelmora-cli -n '__fish_seen_subcommand_from encode' -l scale -d 'Fit pictures of another size'
complete -c pelmora-cli -n '__fish_seen_subcommand_from encode' -l allow-short -d 'Keep a movie of a short video'
complete -c pelmora-cli -n '__fish_seen_subcommand_from encode' -F

# Movie files by their usual extensions first; any file is accepted, since pelmora-cli
# recognises a movie by its first bytes whatever it is called.
complete -c pelmora-cli -n "__fish_seen_subcommand_from $commands" -k -a '(__fish_complete_suffix .vdt .v16 .svd .svx .xvd)'
