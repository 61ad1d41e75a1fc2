# bash completion for drip: its options, the colour modes, and file names for
# the options that take a file.

_drip() {
  local cur prev words cword split
  _init_completion -s || return

  case $prev in
    --colour | --color)
      COMPREPLY=($(compgen -W 'auto palette truecolor' -- "$cur"))
      return
      ;;
    --screen)
      _filedir
      return
      ;;
    --font)
      _filedir '@(psf|psfu)?(.gz)'
      return
      ;;
    --record)
      _filedir '@(gif|png|mp4|webm)'
      return
      ;;
    --frame | --seed | --key-after | --fps | --hold)
      return  # numbers
      ;;
  esac
  $split && return

  # --colour is for playing; the recorder's options need --record.
  local options='--screen --colour --record --help -h --version' word
  for word in "${words[@]}"; do
    if [[ ${word%%=*} == --record ]]; then
      options='--screen --record --help -h --version --frame --seed --key-after --fps --hold --force --font'
      break
    fi
  done
  # Each option is given once.
  local i
  for ((i = 1; i < cword; i++)); do
    options=" $options "
    options=${options/ ${words[i]%%=*} / }
  done
  COMPREPLY=($(compgen -W "$options" -- "$cur"))
} &&
  complete -F _drip drip
