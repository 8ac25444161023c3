# bash completion for ombrask
_ombrask() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="--add-tiff4-preview -t4 --add-tiff6u-preview -t6u --add-tiff6p-preview -t6p
        --add-tiff-preview -tg --add-interchange-preview -i --add-metafile-preview -w
        --add-pict-preview --add-user-preview --dcs2-multi --dcs2-single --dcs2-report
        --extract-postscript -p --extract-preview -v --bitmap --copy --dump --help -h
        --test-eps --version"
    local options="--bbox -b --combine-separations --combine-tolerance --custom-colours
        --debug -d --device --doseps-reverse --dpi --dpi-render --ignore-information
        --ignore-warnings --ignore-errors --gs --gs-args --mac-binary --mac-double --mac-rsrc
        --mac-single --missing-separations --output --page-number --quiet --rename-separation
        --replace-composite --image-encode --image-compress"
    case $prev in
        --add-user-preview|--combine-separations|--custom-colours|--output)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        --gs)
            mapfile -t COMPREPLY < <(compgen -c -- "$cur")
            return ;;
        --device)
            local devices="bmp16m bmpgray bmpmono bmp256 bmp16 png16m pnggray pngmono ppmraw
                pgmraw pbmraw tiffg4 tiff24nc tiffgray tifflzw tiffpack"
            mapfile -t COMPREPLY < <(compgen -W "$devices" -- "$cur")
            return ;;
        --combine-tolerance|--dpi|--dpi-render|--page-number|--gs-args|--rename-separation|\
        --image-encode|--image-compress)
            return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands $options" -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}
complete -o filenames -F _ombrask ombrask
