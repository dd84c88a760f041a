<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>zelfwupdater</name>
    <message>
        <source>Unknown error occured.</source>
        <translation>Erreur inconnue.</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Non</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Oui</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is %1. We recommend you use version %2.</source>
        <translation>La version du micrologiciel du scanner est %1. Nous vous recommandons la version %2.</translation>
    </message>
    <message>
        <source> Would you like to update the scanner to version %1 now?</source>
        <translation> Voulez-vous mettre à jour le scanner vers la version %1 maintenant ?</translation>
    </message>
    <message>
        <source>Version conflict. The scanner&apos;s firmware version (%1) is newer than the version (%2) provided with the scanner driver.</source>
        <translation>Conflit de versions. La version du micrologiciel du scanner (%1) est plus récente que la version (%2) fournie avec le pilote du scanner.</translation>
    </message>
    <message>
        <source> Do you want to change the scanner&apos;s firmware version anyway?</source>
        <translation> Voulez-vous quand même changer la version du micrologiciel du scanner ?</translation>
    </message>
    <message>
        <source>Disconnecting or powering off the scanner during this process may cause the scanner to stop working.</source>
        <translation>Débrancher ou éteindre le scanner pendant cette opération peut le rendre inutilisable.</translation>
    </message>
    <message>
        <source>Scanner firmware updater</source>
        <translation>Mise à jour du micrologiciel du scanner</translation>
    </message>
    <message>
        <source>Scanner firmware version:		%1</source>
        <translation>Version du micrologiciel du scanner :		%1</translation>
    </message>
    <message>
        <source>Recomended firmware version:	%1	</source>
        <translation>Version du micrologiciel recommandée :	%1	</translation>
    </message>
    <message>
        <source>Firmware updater version: %1</source>
        <translation>Version de l&apos;outil de mise à jour : %1</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is being modified.
Disconnecting or powering off the scanner during this process may cause the scanner to stop working. Do not disconnect the USB cable nor power off the scanner at this time.</source>
        <translation>La version du micrologiciel du scanner est en cours de modification.
Débrancher ou éteindre le scanner pendant cette opération peut le rendre inutilisable. Ne débranchez pas le câble USB et n&apos;éteignez pas le scanner maintenant.</translation>
    </message>
    <message>
        <source>&amp;Update Firmware</source>
        <translation>&amp;Mettre à jour le micrologiciel</translation>
    </message>
    <message>
        <source>&amp;Do not check again</source>
        <translation>&amp;Ne plus vérifier</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>À &amp;propos</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>Firmware update: This option cannot be used with the current scanner.</source>
        <translation>Mise à jour du micrologiciel : cette option ne peut pas être utilisée avec le scanner actuel.</translation>
    </message>
    <message>
        <source>
Time remaining: %1 second</source>
        <translation>
Temps restant : %1 seconde(s)</translation>
    </message>
    <message>
        <source>

Please reboot your computer, turn your scanner off then back on again, and try again.</source>
        <translation>

Redémarrez l&apos;ordinateur, éteignez puis rallumez le scanner et réessayez.</translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version has been successfully changed. Power cycle the scanner to complete this process. Do not attempt to scan until after you have power cycled the scanner.</source>
        <translation>La version du micrologiciel du scanner a été modifiée. Éteignez puis rallumez le scanner pour terminer l&apos;opération. Ne numérisez pas avant d&apos;avoir éteint puis rallumé le scanner.</translation>
    </message>
    <message>
        <source>Firmware update available</source>
        <translation>Mise à jour du micrologiciel disponible</translation>
    </message>
</context>
<context>
    <name>zelfwupdaterClass</name>
    <message>
        <source>Scanner friendly name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not ask me again</source>
        <translation>Ne plus me demander</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Oui</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Non</translation>
    </message>
</context>
</TS>
